"""Builds the package with the project's own CMake build and packs it.

The CMake build assembles the package in <build>/python/multitracking: the
Python layer, the extension `_core` and the control files it ships (their
sources are named once, in the top CMakeLists.txt). This file copies that
folder into the wheel.

MULTITRACK_BUILD_DIR names a build folder that already holds the package, to
pack it as it is; otherwise it is configured and built in a scratch folder.
MULTITRACK_CONFIG_PATH is the control file compiled into the library (the
package never reads it: Tracker uses its shipped files unless config= names
another).
"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent
# setuptools' own work folders go outside the checkout, which a build must
# leave as it found it.
SCRATCH = Path(os.environ.get("MULTITRACK_SETUP_SCRATCH") or tempfile.mkdtemp(
    prefix="multitracking-setup-"))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        given = os.environ.get("MULTITRACK_BUILD_DIR")
        build = Path(given) if given else SCRATCH / "cmake"
        if not given:
            configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                         "-DCMAKE_BUILD_TYPE=Release", "-DMULTITRACK_BUILD_TESTS=OFF",
                         "-DMULTITRACK_BUILD_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
            if os.environ.get("MULTITRACK_CONFIG_PATH"):
                configure.append(f"-DMULTITRACK_CONFIG_PATH={os.environ['MULTITRACK_CONFIG_PATH']}")
            subprocess.check_call(configure)
            subprocess.check_call(["cmake", "--build", str(build), "--target",
                                   "multitracking_python"])
        package = build / "python" / "multitracking"
        built = sorted(package.glob("_core.*.so"))
        if not built:
            sys.exit(f"no multitracking package with its extension in {package}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        for item in ("__init__.py", "control"):
            source, dest = package / item, target.parent / item
            if source.is_dir():
                shutil.copytree(source, dest, dirs_exist_ok=True)
            else:
                shutil.copyfile(source, dest)


setup(packages=[], ext_modules=[Extension("multitracking._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": str(SCRATCH / "build")},
               "egg_info": {"egg_base": str(SCRATCH)}})
