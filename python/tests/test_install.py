"""The module packs into a wheel from the checkout with Debian's pip and
setuptools, offline, and the wheel's module runs."""
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

PACKAGE = Path(__file__).resolve().parent.parent


def test_wheel_from_the_checkout_imports_and_tracks(tmp_path, config):
    build = os.environ.get("MULTITRACK_BUILD_DIR")
    if not build:
        pytest.skip("MULTITRACK_BUILD_DIR names no build with the module")
    env = dict(os.environ, MULTITRACK_BUILD_DIR=build)
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
                    "--no-index", "-q", "-w", str(tmp_path / "wheels"), str(PACKAGE)],
                   check=True, env=env, cwd=tmp_path)
    wheels = list((tmp_path / "wheels").glob("multitracking-2.0.0-*.whl"))
    assert len(wheels) == 1
    with zipfile.ZipFile(wheels[0]) as wheel:
        wheel.extractall(tmp_path / "site")
    script = ("import numpy as np, multitracking as mt\n"
              "print(mt.__file__)\n"
              f"t = mt.Tracker(64, 48, config={config!r})\n"
              "print(len(t.update(np.zeros((48, 64, 3), np.uint8), [[4, 4, 20, 20, 22]])))\n")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(tmp_path / "site")
    out = subprocess.run([sys.executable, "-c", script], check=True, env=env,
                         capture_output=True, text=True).stdout.split()
    assert out[0].startswith(str(tmp_path / "site")) and out[1] == "0"
