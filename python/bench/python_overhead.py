"""What the Python call adds to a frame with six running targets.

Makes a clip of six textured targets (three heads, three bodies) drifting
over a 1280 x 720 noise background, with detections on every third frame,
then times, in turns in one run, the C++ host loop (host_loop_fps) and the
module's Tracker.update() on the same decoded frames, both on one thread and
three passes a round; prints the fastest rates of all rounds and the Python
loop's extra time per frame.

    PYTHONPATH=build/python python3 python/bench/python_overhead.py build/python/bench/host_loop_fps
"""
import argparse
import csv
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import cv2
import numpy as np

import multitracking as mt

WIDTH, HEIGHT, FRAMES, SIDE = 1280, 720, 240, 120
PASSES = 3  # per side and round


def make_clip(folder):
    rng = np.random.default_rng(3)
    background = cv2.GaussianBlur(rng.integers(0, 255, (HEIGHT, WIDTH, 3), np.uint8), (5, 5), 0)
    textures = [cv2.GaussianBlur(rng.integers(0, 255, (SIDE, SIDE, 3), np.uint8), (3, 3), 0)
                for _ in range(6)]
    starts = [(60 + 400 * (i % 3), 80 + 320 * (i // 3)) for i in range(6)]
    labels = [22, 22, 22, 2, 2, 2]
    writer = cv2.VideoWriter(str(folder / "clip.avi"), cv2.VideoWriter_fourcc(*"MJPG"), 25,
                             (WIDTH, HEIGHT))
    with open(folder / "detections.csv", "w", newline="") as f:
        rows = csv.writer(f)
        rows.writerow(["frame", "label", "left", "top", "width", "height"])
        for n in range(FRAMES):
            image = background.copy()
            for i, (texture, (x0, y0)) in enumerate(zip(textures, starts)):
                x, y = x0 + (n * (i + 1)) % 80, y0 + (n // 2) % 40
                image[y:y + SIDE, x:x + SIDE] = texture
                if n % 3 == 0:
                    rows.writerow([n, labels[i], x, y, SIDE, SIDE])
            writer.write(image)
    writer.release()


def python_fps(frames, detections, passes):
    """Frames per second of the fastest pass, as host_loop_fps measures."""
    best = 0.0
    for _ in range(passes):
        with mt.Tracker(WIDTH, HEIGHT) as tracker:
            tracks = 0
            start = time.perf_counter()
            for n, frame in enumerate(frames):
                tracks += len(tracker.update(frame, detections.get(n)))
            seconds = time.perf_counter() - start
        best = max(best, len(frames) / seconds)
    return best, tracks / len(frames)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host_loop_fps")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    cv2.setNumThreads(1)  # the module's colour conversion too, as in the C++ loop
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        make_clip(folder)
        capture = cv2.VideoCapture(str(folder / "clip.avi"))
        frames = []
        while True:
            ok, frame = capture.read()
            if not ok:
                break
            frames.append(frame)
        detections = {}
        with open(folder / "detections.csv", newline="") as f:
            for r in csv.DictReader(f):
                box = [int(r[k]) for k in ("left", "top", "width", "height", "label")]
                detections.setdefault(int(r["frame"]), []).append(box)
        detections = {n: np.array(b) for n, b in detections.items()}
        cpp, py = 0.0, 0.0
        for _ in range(args.rounds):
            out = subprocess.run([args.host_loop_fps, str(folder / "clip.avi"),
                                  str(folder / "detections.csv"), str(PASSES)],
                                 check=True, capture_output=True, text=True).stdout.split()
            cpp = max(cpp, float(out[out.index("fps") + 1]))
            cpp_tracks = float(out[out.index("tracks_per_frame") + 1])
            fps, py_tracks = python_fps(frames, detections, PASSES)
            py = max(py, fps)
    extra = (1.0 / py - 1.0 / cpp) / (1.0 / cpp)
    print(f"{len(frames)} frames of {WIDTH} x {HEIGHT}, tracks per frame: C++ {cpp_tracks:.2f}, "
          f"Python {py_tracks:.2f}")
    print(f"C++ host loop {cpp:.1f} fps, Python Tracker.update {py:.1f} fps: "
          f"the Python call adds {100 * extra:+.1f} % to a frame")
    return 0


if __name__ == "__main__":
    sys.exit(main())
