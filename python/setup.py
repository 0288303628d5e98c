"""Builds the extension with the project's own CMake build and packs it.

MULTITRACK_BUILD_DIR names a build folder that already holds the module, to
pack it as it is; otherwise the module is configured and built in a scratch
folder. MULTITRACK_CONFIG_PATH is the control file compiled in (default: the
device's path; give Tracker(config=...) on a host).
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        given = os.environ.get("MULTITRACK_BUILD_DIR")
        build = Path(given) if given else Path(self.build_temp).resolve() / "cmake"
        if not given:
            configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                         "-DCMAKE_BUILD_TYPE=Release", "-DMULTITRACK_BUILD_TESTS=OFF",
                         "-DMULTITRACK_BUILD_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
            if os.environ.get("MULTITRACK_CONFIG_PATH"):
                configure.append(f"-DMULTITRACK_CONFIG_PATH={os.environ['MULTITRACK_CONFIG_PATH']}")
            subprocess.check_call(configure)
            subprocess.check_call(["cmake", "--build", str(build), "--target",
                                   "multitracking_python"])
        built = sorted((build / "python").glob("multitracking.*.so"))
        if not built:
            sys.exit(f"no multitracking module in {build / 'python'}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[Extension("multitracking", sources=[])], cmdclass={"build_ext": CMakeBuild})
