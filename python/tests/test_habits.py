"""The habits people bring: corner boxes, a score column, label names, plain
box and id views, the replay tool's drawing, and the executor hook."""
import cv2
import numpy as np
import pytest

import multitracking as mt
from conftest import SNAPSHOT_FRAME, Scene, read_detections


def run(tracker, scene, frames, convert=lambda d: d):
    out = []
    for i in range(frames):
        d = scene.detections(i)
        out.append(tracker.update(scene.frame(i), None if d is None else convert(d)))
    return out


def same_tracks(a, b):
    return len(a) == len(b) and all(np.array_equal(x, y) for x, y in zip(a, b))


def as_corners(d):
    c = d.copy()
    c[:, 2] += c[:, 0]
    c[:, 3] += c[:, 1]
    return c


def with_scores(d):
    return np.hstack([d, np.linspace(0.5, 0.9, len(d))[:, None]])


def with_names(d):
    return [[*row[:4], mt.LABEL_NAMES[int(row[4])]] for row in d.tolist()]


@pytest.mark.parametrize("name,boxes,convert", [
    ("corner boxes", "xyxy", as_corners),
    ("a score column", "xywh", with_scores),
    ("corner boxes with scores", "xyxy", lambda d: with_scores(as_corners(d))),
    ("label names", "xywh", with_names),
])
def test_other_detection_layouts_track_like_the_plain_one(config, name, boxes, convert):
    scene = Scene(targets=2)
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        want = run(tracker, scene, 15)
    with mt.Tracker(scene.width, scene.height, config=config, boxes=boxes) as tracker:
        got = run(tracker, scene, 15, convert)
        tracker.update(scene.frame(15), convert(scene.detections(15)))
        scores = tracker.scores
    if "score" in name:
        np.testing.assert_array_equal(scores, np.float32([0.5, 0.9]))
    else:
        assert scores is None
    assert len(want[-1]) == 2
    assert same_tracks(got, want), name


def test_the_label_table_is_the_librarys():
    assert mt.LABELS == {"cat_body": 2, "dog_body": 3, "cat_head": 22, "dog_head": 23}
    assert all(mt.LABEL_NAMES[v] == n for n, v in mt.LABELS.items())


def test_sort_style_boxes_and_scores_are_refused_with_the_expected_layout(config, scene):
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        for scores in ([0.93, 0.41], [1.0, 0.0], [1.0, 1.0]):
            sort = np.array([[4, 4, 24, 24, scores[0]], [30, 4, 50, 24, scores[1]]], float)
            with pytest.raises(ValueError, match="SORT-style.*left, top, width, height, label"):
                tracker.update(scene.frame(0), sort)
    with mt.Tracker(scene.width, scene.height, config=config, boxes="xyxy") as tracker:
        with pytest.raises(ValueError, match="x1, y1, x2, y2, label"):
            tracker.update(scene.frame(0), [[4.0, 4.0, 24.0, 24.0, 0.7]])


def test_result_views_are_plain_arrays_of_the_structured_rows(config):
    scene = Scene(targets=2)
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        tracks = run(tracker, scene, 15)[-1]
    assert len(tracks) == 2 and isinstance(tracks, mt.Tracks)
    a = np.asarray(tracks)
    assert tracks.xyxy.dtype == np.float32 and tracks.xyxy.shape == (2, 4)
    np.testing.assert_array_equal(tracks.xyxy[:, 0], a["left"])
    np.testing.assert_array_equal(tracks.xyxy[:, 3], a["top"] + a["height"])
    np.testing.assert_array_equal(tracks.xywh[:, 2], a["width"])
    np.testing.assert_array_equal(tracks.smooth_xyxy[:, 2], a["smooth_left"] + a["smooth_width"])
    np.testing.assert_array_equal(tracks.ids, a["track_id"])
    np.testing.assert_array_equal(tracks.labels, a["label"])
    assert tracks.label_names == [mt.LABEL_NAMES[int(v)] for v in a["label"]]
    empty = tracks[:0]
    assert empty.xyxy.shape == (0, 4) and empty.ids.shape == (0,)


def test_draw_draws_what_the_replay_tool_draws(sample):
    detections = read_detections(sample / "sample" / "detections.csv")
    capture = cv2.VideoCapture(str(sample / "sample" / "clip.avi"))
    width = int(capture.get(cv2.CAP_PROP_FRAME_WIDTH))
    height = int(capture.get(cv2.CAP_PROP_FRAME_HEIGHT))
    with mt.Tracker(width, height) as tracker:
        for number in range(SNAPSHOT_FRAME + 1):
            ok, frame = capture.read()
            assert ok
            tracks = tracker.update(frame, detections.get(number))
    assert len(tracks) > 0
    expected = cv2.imread(str(sample / "out" / f"frame-{SNAPSHOT_FRAME:06d}.png"))
    rgb = np.ascontiguousarray(frame[..., ::-1])
    drawn = mt.draw(frame, tracks, detections.get(SNAPSHOT_FRAME), number=SNAPSHOT_FRAME)
    assert drawn is frame
    np.testing.assert_array_equal(drawn, expected)
    mt.draw(rgb, tracks, detections.get(SNAPSHOT_FRAME), number=SNAPSHOT_FRAME, format="rgb")
    np.testing.assert_array_equal(rgb[..., ::-1], expected)


def test_only_built_executors_are_taken(config):
    assert mt.EXECUTORS[0] == "cpu"
    with mt.Tracker(64, 48, config=config, executor="cpu") as tracker:
        assert tracker.executor == "cpu"
    for name in ("opencl", "CPU", ""):
        if name not in mt.EXECUTORS:
            with pytest.raises(ValueError, match="executor must be one of"):
                mt.Tracker(64, 48, config=config, executor=name)


def test_the_opencl_executor_tracks_like_the_cpu_one_or_says_why_not(config, scene):
    if "opencl" not in mt.EXECUTORS:
        pytest.skip("this build has no OpenCL executor")
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        with_cpu = [tracker.update(scene.frame(i), scene.detections(i)) for i in range(20)]
    try:
        tracker = mt.Tracker(scene.width, scene.height, config=config, executor="opencl")
    except RuntimeError as refused:
        assert "OpenCL" in str(refused)
        pytest.skip(str(refused))
    with tracker:
        with_opencl = [tracker.update(scene.frame(i), scene.detections(i)) for i in range(20)]
    # The conformance kit's limits: the same ids, box edges within 8 pixels.
    assert sum(len(tracks) for tracks in with_cpu) > 0
    for a, b in zip(with_cpu, with_opencl, strict=True):
        assert np.array_equal(a["track_id"], b["track_id"])
        for edge in ("left", "top", "width", "height", "smooth_left", "smooth_top",
                     "smooth_width", "smooth_height"):
            assert np.all(np.abs(a[edge].astype(np.int64) - b[edge].astype(np.int64)) <= 8), edge
