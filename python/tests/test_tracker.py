"""The Python module end to end: the README's loop on the sample clip gives
the replay tool's tracks, every bad argument is refused with the tracker
left as it was, a new Tracker closes the open one, and a long loop does not
grow."""
import csv
import gc
import os
import warnings

import cv2
import numpy as np
import pytest

import multitracking as mt
from conftest import Scene, read_detections


def run(tracker, scene, frames, **state):
    return [tracker.update(scene.frame(i), scene.detections(i), **state) for i in range(frames)]


def same_tracks(a, b):
    return len(a) == len(b) and all(np.array_equal(x, y) for x, y in zip(a, b))


def test_readme_loop_on_the_sample_clip_gives_the_replay_tools_tracks(sample):
    detections = read_detections(sample / "sample" / "detections.csv")
    rows = []
    capture = cv2.VideoCapture(str(sample / "sample" / "clip.avi"))
    width = int(capture.get(cv2.CAP_PROP_FRAME_WIDTH))
    height = int(capture.get(cv2.CAP_PROP_FRAME_HEIGHT))
    with mt.Tracker(width=width, height=height) as tracker:
        frame_number = 0
        while True:
            ok, frame = capture.read()
            if not ok:
                break
            for track in tracker.update(frame, detections.get(frame_number)):
                rows.append((frame_number, track))
            frame_number += 1
    assert frame_number == 150

    with open(sample / "out" / "tracks.csv", newline="") as f:
        expected = list(csv.DictReader(f))
    assert len(rows) == len(expected) > 100
    fields = ["track_id", "label", "left", "top", "width", "height", "smooth_left", "smooth_top",
              "smooth_width", "smooth_height", "track_type", "frame_cnt"]
    for (frame, track), want in zip(rows, expected):
        assert frame == int(want["frame"])
        for name in fields:
            assert int(track[name]) == int(want[name]), (frame, name)
        assert track["confidence"] == pytest.approx(float(want["confidence"]), rel=1e-5)
        assert track["near_border"] == bool(int(want["near_border"]))
        assert track["low_confidence"] == bool(int(want["low_confidence"]))


def test_tracks_array_has_the_output_records_fields(config, scene):
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        tracks = run(tracker, scene, 12)
    assert tracks[0].dtype == mt.TRACK_DTYPE
    assert len(tracks[0]) == 0, "a first detection only makes a candidate"
    last = tracks[-1]
    assert len(last) == 1
    x, y = scene.position(0, 11)
    assert last["track_id"][0] == 1 and last["label"][0] == 22
    assert abs(int(last["left"][0]) - x) <= 3 and abs(int(last["top"][0]) - y) <= 3
    assert last["width"][0] > 0 and last["smooth_width"][0] > 0
    assert 0.0 < last["confidence"][0] <= 1.0


def yuv420(bgr, nv12):
    h, w = bgr.shape[:2]
    i420 = cv2.cvtColor(bgr, cv2.COLOR_BGR2YUV_I420).reshape(-1)
    u = i420[h * w:h * w * 5 // 4]
    v = i420[h * w * 5 // 4:]
    chroma = np.empty(h * w // 2, np.uint8)
    chroma[0::2], chroma[1::2] = (u, v) if nv12 else (v, u)
    return np.concatenate([i420[:h * w], chroma])


def frame_as(bgr, name):
    """The frame in layout `name` of mt.FORMATS."""
    if name == "bgr":
        return bgr
    if name == "rgb":
        return np.ascontiguousarray(bgr[..., ::-1])
    if name == "i420":
        return cv2.cvtColor(bgr, cv2.COLOR_BGR2YUV_I420).reshape(-1)
    return yuv420(bgr, name == "nv12")


@pytest.mark.parametrize("stream_type", [0, 24])
def test_every_format_tracks_like_bgr(config, stream_type):
    scene = Scene(targets=2)
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        want = run(tracker, scene, 15, stream_type=stream_type)
    for name in mt.FORMATS:
        for flat in (True, False) if name not in ("bgr", "rgb") else (False,):
            with mt.Tracker(scene.width, scene.height, config=config) as tracker:
                got = []
                for i in range(15):
                    frame = frame_as(scene.frame(i), name)
                    if name not in ("bgr", "rgb"):
                        frame = frame.reshape(-1 if flat else scene.height * 3 // 2,
                                              *(() if flat else (scene.width,)))
                    got.append(tracker.update(frame, scene.detections(i), format=name,
                                              stream_type=stream_type))
            assert same_tracks(got, want), (name, flat)
    assert len(want[-1]) == 2


@pytest.mark.parametrize("stream_type", [0, 24])
def test_nv12_and_nv21_frames_track_like_bgr(config, stream_type):
    scene = Scene(targets=2)
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        want = run(tracker, scene, 15, stream_type=stream_type)
    for name in ("nv12", "nv21"):
        for flat in (True, False):
            with mt.Tracker(scene.width, scene.height, config=config) as tracker:
                got = []
                for i in range(15):
                    yuv = yuv420(scene.frame(i), name == "nv12")
                    if not flat:
                        yuv = yuv.reshape(scene.height * 3 // 2, scene.width)
                    got.append(tracker.update(yuv, scene.detections(i), pixel_format=name,
                                              stream_type=stream_type))
            assert same_tracks(got, want), (name, flat)
    assert len(want[-1]) == 2


def bad_calls(scene):
    """(description, call, exception) for every refused argument."""
    good = scene.frame(0)
    boxes = np.array([[4, 4, 20, 20, 22]])

    def with_box(**values):
        row = dict(zip(("left", "top", "width", "height", "label"), [4.0, 4.0, 20.0, 20.0, 22.0]))
        row.update(values)
        return np.array([list(row.values())])

    return [
        ("float frame", lambda t: t.update(good.astype(np.float32), boxes), TypeError),
        ("int16 frame", lambda t: t.update(good.astype(np.int16), boxes), TypeError),
        ("list frame", lambda t: t.update(good.tolist(), boxes), TypeError),
        ("grey frame", lambda t: t.update(good[:, :, 0], boxes), ValueError),
        ("four channels", lambda t: t.update(np.zeros((64, 96, 4), np.uint8), boxes), ValueError),
        ("other size", lambda t: t.update(np.zeros((64, 98, 3), np.uint8), boxes), ValueError),
        ("transposed", lambda t: t.update(np.zeros((96, 64, 3), np.uint8), boxes), ValueError),
        ("yuv of another size", lambda t: t.update(np.zeros(100, np.uint8), pixel_format="nv21"),
         ValueError),
        ("bgr called nv12", lambda t: t.update(good, pixel_format="nv12"), ValueError),
        ("unknown format", lambda t: t.update(good, format="yuv9"), ValueError),
        ("rgb called i420", lambda t: t.update(good, format="i420"), ValueError),
        ("flat yuv unnamed", lambda t: t.update(np.zeros(96 * 64 * 3 // 2, np.uint8)), ValueError),
        ("two format names", lambda t: t.update(good, format="bgr", pixel_format="bgr"),
         TypeError),
        ("format not a str", lambda t: t.update(good, pixel_format=3), TypeError),
        ("four columns", lambda t: t.update(good, np.zeros((2, 4))), ValueError),
        ("one flat row", lambda t: t.update(good, np.array([4, 4, 20, 20, 22])), ValueError),
        ("three axes", lambda t: t.update(good, np.zeros((1, 2, 5))), ValueError),
        ("empty rows of no columns", lambda t: t.update(good, np.zeros((3, 0))), ValueError),
        ("a scalar", lambda t: t.update(good, 5), ValueError),
        ("strings", lambda t: t.update(good, [["a", "b", "c", "d", 22]]), TypeError),
        ("unknown label name", lambda t: t.update(good, [[4, 4, 20, 20, "cat"]]), ValueError),
        ("sort boxes and scores", lambda t: t.update(good, [[4.0, 4.0, 24.0, 24.0, 0.93]]),
         ValueError),
        ("seven columns", lambda t: t.update(good, np.zeros((2, 7))), ValueError),
        ("booleans", lambda t: t.update(good, np.ones((1, 5), bool)), TypeError),
        ("nan", lambda t: t.update(good, with_box(left=np.nan)), ValueError),
        ("inf", lambda t: t.update(good, with_box(height=np.inf)), ValueError),
        ("zero width", lambda t: t.update(good, with_box(width=0)), ValueError),
        ("below half a pixel", lambda t: t.update(good, with_box(height=0.4)), ValueError),
        ("negative height", lambda t: t.update(good, with_box(height=-3)), ValueError),
        ("fractional label", lambda t: t.update(good, with_box(label=22.5)), ValueError),
        ("huge left", lambda t: t.update(good, with_box(left=3e9)), ValueError),
        ("edge past int32", lambda t: t.update(good, with_box(left=2147483000, width=1000)),
         ValueError),
        ("nan zoom", lambda t: t.update(good, boxes, zoom_ratio=float("nan")), ValueError),
        ("huge zoom", lambda t: t.update(good, boxes, zoom_ratio=1e300), ValueError),
        ("one motion value", lambda t: t.update(good, boxes, motion=(1,)), ValueError),
        ("motion not ints", lambda t: t.update(good, boxes, motion=(1.5, 0)), TypeError),
        ("motion too big", lambda t: t.update(good, boxes, motion=(2 ** 40, 0)), ValueError),
        ("stream too big", lambda t: t.update(good, boxes, stream_type=2 ** 40), TypeError),
        ("positional state", lambda t: t.update(good, boxes, None, 0), TypeError),
    ]


def test_every_refusal_leaves_the_tracker_as_it_was(config, scene):
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        want = run(tracker, scene, 20)
    calls = bad_calls(scene)
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        got = []
        for i in range(20):
            if 4 <= i < 4 + len(calls) // 2:
                for name, call, error in calls:
                    with pytest.raises(error):
                        call(tracker)
            got.append(tracker.update(scene.frame(i), scene.detections(i)))
    assert len(want[-1]) == 1
    assert same_tracks(got, want)


@pytest.mark.parametrize("width,height,error", [
    (95, 64, ValueError), (96, 63, ValueError), (0, 64, ValueError), (-96, 64, ValueError),
    (96.0, 64, TypeError), ("96", 64, TypeError)])
def test_bad_frame_sizes_are_refused(width, height, error):
    with pytest.raises(error):
        mt.Tracker(width, height)
    with mt.Tracker(96, 64):
        pass


def test_control_files_that_track_nothing_are_refused_with_their_path(tmp_path, config):
    off = tmp_path / "off.xml"
    off.write_text(open(config).read().replace('"algoEnable" value="1"', '"algoEnable" value="0"'))
    broken = tmp_path / "broken.xml"
    broken.write_text("<MultiTrackingConfig><AlgoControl>")
    unreadable = tmp_path / "unreadable.xml"
    unreadable.write_text(open(config).read())
    unreadable.chmod(0)
    cases = [
        (tmp_path / "missing.xml", FileNotFoundError, "does not exist"),
        (tmp_path, FileNotFoundError, "is a folder"),
        (off, RuntimeError, "switches tracking off"),
        (broken, RuntimeError, "cannot be read as a control file"),
    ]
    if os.geteuid() != 0:  # root reads any file
        cases.append((unreadable, PermissionError, "cannot be read"))
    for path, error, words in cases:
        with pytest.raises(error, match=words) as raised:
            mt.Tracker(96, 64, config=path)
        assert str(path) in str(raised.value)
    with pytest.raises(TypeError):
        mt.Tracker(96, 64, config=5)


def test_the_shipped_control_files_by_name_and_a_path_track(config, scene):
    tracks = {}
    for name in (None, "default", "tuned", config):
        with mt.Tracker(scene.width, scene.height, config=name) as tracker:
            assert tracker.config == mt.control_file(name) and os.path.isfile(tracker.config)
            tracks[name] = run(tracker, scene, 12)
        assert len(tracks[name][-1]) == 1, name
    assert mt.control_file(None) == mt.CONTROL_FILES["default"]
    assert os.path.dirname(mt.CONTROL_FILES["tuned"]).startswith(os.path.dirname(mt.__file__))
    assert same_tracks(tracks[None], tracks["default"])


def test_library_log_and_its_warnings_reach_stderr_a_few_times(tmp_path, config, scene, capfd):
    # The extension itself still runs on a file that switches tracking off;
    # its log line repeats every frame and must not flood the terminal.
    off = tmp_path / "off.xml"
    off.write_text(open(config).read().replace('"algoEnable" value="1"', '"algoEnable" value="0"'))
    log = tmp_path / "library.log"
    with mt._core.Tracker(scene.width, scene.height, config=str(off), log=str(log)) as tracker:
        with pytest.warns(RuntimeWarning, match="switches tracking off"):
            tracks = run(tracker, scene, 12)
    assert all(len(t) == 0 for t in tracks)
    text = log.read_text()
    assert "Create TKAlgo Version is: 2.0.0" in text and text.count("multitracking algo disable") == 12
    with mt._core.Tracker(scene.width, scene.height, config=str(off)) as tracker:
        with pytest.warns(RuntimeWarning):
            run(tracker, scene, 12)
    err = capfd.readouterr().err
    assert err.count("multitracking algo disable") == 3, err
    assert "Enter::OnCreate" not in err, "info lines stay out of stderr"


def test_more_than_ten_detections_keep_the_first_ten(config, scene):
    many = np.array([[2 + 4 * i, 2, 8, 8, 22] for i in range(12)])
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        with pytest.warns(RuntimeWarning, match="12 detections; the library takes 10"):
            tracker.update(scene.frame(0), many)


def test_a_new_tracker_closes_the_open_one(config, scene):
    first = mt.Tracker(scene.width, scene.height, config=config)
    first.update(scene.frame(0), scene.detections(0))
    rerun = mt.Tracker(scene.width, scene.height, config=config)
    assert first.closed and not rerun.closed
    with pytest.raises(RuntimeError, match="closed"):
        first.update(scene.frame(1))
    first.close()
    assert not rerun.closed, "closing a closed Tracker leaves the new one open"
    assert len(run(rerun, scene, 12)[-1]) == 1
    rerun.close()
    rerun.close()
    assert rerun.closed
    with pytest.raises(RuntimeError, match="closed"):
        rerun.update(scene.frame(1))
    with pytest.raises(RuntimeError, match="one instance per process"):
        with mt._core.Tracker(scene.width, scene.height, config=config):
            mt._core.Tracker(scene.width, scene.height, config=config)

    with mt.Tracker(scene.width, scene.height, config=config) as second:
        assert not second.closed
        tracks = run(second, scene, 12)
    assert second.closed
    assert tracks[-1]["track_id"][0] == 1, "a new Tracker starts from a new instance"

    dropped = mt.Tracker(scene.width, scene.height, config=config)
    del dropped
    gc.collect()
    with mt.Tracker(scene.width, scene.height, config=config):
        pass

    with pytest.raises(ZeroDivisionError):
        with mt.Tracker(scene.width, scene.height, config=config):
            1 / 0
    mt.Tracker(scene.width, scene.height, config=config).close()


def test_python_code_run_inside_update_cannot_reenter_it(config, scene):
    tracker = mt.Tracker(scene.width, scene.height, config=config)

    class Reentrant:
        def __init__(self, action):
            self.action = action

        def __array__(self, dtype=None):
            self.action()
            return np.zeros((0, 5))

    with pytest.raises(RuntimeError, match="already in a call"):
        tracker.update(scene.frame(0), Reentrant(lambda: tracker.update(scene.frame(0))))
    with pytest.raises(RuntimeError, match="inside update"):
        tracker.update(scene.frame(0), Reentrant(tracker.close))
    assert len(tracker.update(scene.frame(0), scene.detections(0))) == 0
    tracker.close()


def test_non_contiguous_frames_fractional_lists_and_empty_detections_are_taken(config, scene):
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        want = run(tracker, scene, 12)
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        got = []
        for i in range(12):
            wide = np.zeros((scene.height, scene.width * 2, 3), np.uint8)
            wide[:, ::2] = scene.frame(i)
            dets = scene.detections(i)
            empty = [] if i % 2 else np.zeros((0, 5))
            # Fractional boxes, as detectors give them, round to the same pixels.
            fractional = None if dets is None else (dets + [0.3, -0.4, 0.4, -0.3, 0]).tolist()
            got.append(tracker.update(wide[:, ::2], empty if dets is None else fractional))
    assert same_tracks(got, want)


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(os.environ.get("MULTITRACK_SANITIZED") == "1",
                    reason="the sanitizer's quarantine holds freed memory")
def test_ten_thousand_frames_do_not_grow_the_process(config):
    scene = Scene(width=64, height=48, targets=2, side=14)
    frames = [scene.frame(i) for i in range(40)]
    boxes = [scene.detections(i) for i in range(40)]
    with mt.Tracker(scene.width, scene.height, config=config) as tracker:
        for i in range(1000):
            tracker.update(frames[i % 40], boxes[i % 40])
        gc.collect()
        before = resident_bytes()
        counts = 0
        for i in range(10000):
            counts += len(tracker.update(frames[i % 40], boxes[i % 40], motion=(i % 2, 0)))
        gc.collect()
        grown = resident_bytes() - before
    assert counts > 10000, "the targets must be tracked throughout"
    assert grown < 1 << 20, f"the process grew by {grown} bytes over 10,000 frames"

