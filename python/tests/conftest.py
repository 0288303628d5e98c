"""Fixtures of the module's tests: the sample clip and its replay made with
the multitrack tool, a control file that switches tracking on, and a small
synthetic scene."""
import csv
import os
import subprocess

import numpy as np
import pytest

ENABLING_CONFIG = """<?xml version="1.0"?>
<MultiTrackingConfig>
  <AlgoControl>
    <item name="algoEnable" value="1"/>
    <item name="multiScale" value="1"/>
  </AlgoControl>
</MultiTrackingConfig>
"""


# The frame whose drawing the replay tool saves for draw() to match.
SNAPSHOT_FRAME = 40


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("MULTITRACK_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("MULTITRACK_TOOL names no multitrack binary")
    return path


@pytest.fixture(scope="session")
def sample(tool, tmp_path_factory):
    """The built-in sample clip and the replay tool's tracks.csv for it."""
    folder = tmp_path_factory.mktemp("sample")
    made = subprocess.run([tool, "sample", "--out", str(folder / "sample"), "-q"],
                          capture_output=True, text=True)
    if made.returncode != 0 and "cannot find" in made.stderr:
        pytest.skip(made.stderr)
    assert made.returncode == 0, made.stderr
    replayed = subprocess.run(
        [tool, "replay", str(folder / "sample" / "clip.avi"), "-d",
         str(folder / "sample" / "detections.csv"), "--host-state",
         str(folder / "sample" / "hoststate.csv"), "--no-video", "--snapshot", str(SNAPSHOT_FRAME),
         "-q", "-o", str(folder / "out")],
        capture_output=True, text=True)
    assert replayed.returncode == 0, replayed.stderr
    return folder


@pytest.fixture
def config(tmp_path):
    path = tmp_path / "MultiTrackingConfig.xml"
    path.write_text(ENABLING_CONFIG)
    return str(path)


def read_detections(path):
    """detections.csv as {frame: N x 5 array of left, top, width, height, label}."""
    rows = {}
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            box = [int(r[k]) for k in ("left", "top", "width", "height", "label")]
            rows.setdefault(int(r["frame"]), []).append(box)
    return {frame: np.array(boxes) for frame, boxes in rows.items()}


class Scene:
    """Textured squares drifting over a noise background; the detector sees
    them on every third frame."""

    def __init__(self, width=96, height=64, targets=1, side=20, seed=7):
        rng = np.random.default_rng(seed)
        self.width, self.height, self.side = width, height, side
        self.background = rng.integers(0, 255, (height, width, 3), dtype=np.uint8)
        self.textures = [rng.integers(0, 255, (side, side, 3), dtype=np.uint8)
                         for _ in range(targets)]
        cols = max(1, width // (side + 8))
        self.starts = [(4 + (i % cols) * (side + 8), 4 + (i // cols) * (side + 8))
                       for i in range(targets)]
        self.labels = [22 if i < 3 else 2 for i in range(targets)]

    def position(self, index, frame):
        x0, y0 = self.starts[index]
        step = frame % 40
        drift = step if step < 20 else 40 - step
        return x0 + drift // 4, y0 + drift // 8

    def frame(self, number):
        image = self.background.copy()
        for i, texture in enumerate(self.textures):
            x, y = self.position(i, number)
            image[y:y + self.side, x:x + self.side] = texture
        return image

    def detections(self, number):
        if number % 3 != 0:
            return None
        boxes = []
        for i in range(len(self.textures)):
            x, y = self.position(i, number)
            boxes.append([x, y, self.side, self.side, self.labels[i]])
        return np.array(boxes, dtype=np.float64)


@pytest.fixture
def scene():
    return Scene()
