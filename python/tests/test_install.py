"""The package packs into a wheel from the checkout with Debian's pip and
setuptools, offline, leaving the checkout as it was; installed into a fresh
virtual environment it tracks the sample clip with no argument and no file of
the user's, as the replay tool does."""
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

PACKAGE = Path(__file__).resolve().parent.parent

# The README's shortest loop: the shipped default control file, BGR frames.
SCRIPT = """
import csv, sys, cv2, multitracking as mt
clip, detections = cv2.VideoCapture(sys.argv[1]), {}
for r in csv.DictReader(open(sys.argv[2])):
    detections.setdefault(int(r["frame"]), []).append(
        [int(r[k]) for k in ("left", "top", "width", "height", "label")])
w, h = int(clip.get(cv2.CAP_PROP_FRAME_WIDTH)), int(clip.get(cv2.CAP_PROP_FRAME_HEIGHT))
tracker, number = mt.Tracker(w, h), 0
print(mt.__file__, tracker.config)
while True:
    ok, frame = clip.read()
    if not ok:
        break
    tracks = tracker.update(frame, detections.get(number))
    for (x1, y1, x2, y2), i in zip(tracks.xyxy.astype(int), tracks.ids):
        print(number, i, x1, y1, x2 - x1, y2 - y1)
    number += 1
"""


def source_tree_state():
    return subprocess.run(["git", "-C", str(PACKAGE), "status", "--porcelain", "--ignored", "."],
                          capture_output=True, text=True).stdout


def test_wheel_installs_into_a_venv_and_tracks_like_the_replay_tool(tmp_path, sample):
    build = os.environ.get("MULTITRACK_BUILD_DIR")
    if not build:
        pytest.skip("MULTITRACK_BUILD_DIR names no build with the module")
    before = source_tree_state()
    env = dict(os.environ, MULTITRACK_BUILD_DIR=build,
               MULTITRACK_SETUP_SCRATCH=str(tmp_path / "setup"))
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
                    "--no-index", "-q", "-w", str(tmp_path / "wheels"), str(PACKAGE)],
                   check=True, env=env, cwd=tmp_path)
    assert source_tree_state() == before, "packing wrote into the checkout"
    wheels = list((tmp_path / "wheels").glob("multitracking-2.0.0-*.whl"))
    assert len(wheels) == 1
    with zipfile.ZipFile(wheels[0]) as wheel:
        names = wheel.namelist()
    for shipped in ("multitracking/__init__.py", "multitracking/control/default.xml",
                    "multitracking/control/tuned.xml"):
        assert shipped in names, names

    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MULTITRACK_BUILD_DIR")}
    subprocess.run([python, "-m", "pip", "install", "--no-deps", "--no-index", "-q", str(wheels[0])],
                   check=True, env=clean, cwd=tmp_path)
    out = subprocess.run([python, "-c", SCRIPT, str(sample / "sample" / "clip.avi"),
                          str(sample / "sample" / "detections.csv")],
                         check=True, env=clean, cwd=tmp_path, capture_output=True, text=True)
    lines = out.stdout.splitlines()
    module, config = lines[0].split()
    assert module.startswith(str(venv)) and config.startswith(str(venv))
    got = [tuple(map(int, line.split())) for line in lines[1:]]
    with open(sample / "out" / "tracks.csv") as f:
        header = f.readline().strip().split(",")
        rows = [dict(zip(header, line.strip().split(","))) for line in f]
    want = [tuple(int(r[k]) for k in ("frame", "track_id", "left", "top", "width", "height"))
            for r in rows]
    assert len(want) > 100 and got == want
