"""Builds the torv package with the repository's CMake "linux" preset.

The native module is the CMake target torv_python (the core is compiled once
per preset and shared with torv-cli and the tests); this script only asks
CMake for it and packs the result:

    python3 -m pip install --no-build-isolation ./python
"""
import os
import shutil
import subprocess
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD = os.environ.get("TORV_BUILD_DIR", os.path.join(REPO, "build", "linux"))


class CMakeBuild(build_ext):
    """Configures the linux preset when needed and builds the torv_python target."""

    def build_extension(self, ext):
        if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
            subprocess.run(["cmake", "--preset", "linux"], cwd=REPO, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", BUILD, "-j", jobs, "--target", "torv_python"], cwd=REPO, check=True)
        package = os.path.join(BUILD, "python", "torv")
        built = os.path.join(package, "_torv" + sysconfig.get_config_var("EXT_SUFFIX"))
        if not os.path.exists(built):
            raise RuntimeError("%s was not built: the module is built for Debian's /usr/bin/python3 "
                               "(install with that python3 or a venv made from it)" % built)
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)
        for name in ("Suspicious.txt", "Identification.yar"):
            shutil.copyfile(os.path.join(package, name), os.path.join(os.path.dirname(target), name))


setup(
    name="torv",
    version="0.1.0",
    description="TORV's views of Windows PE files: tree, lists, marks, editing",
    license="MIT AND GPL-2.0-or-later",
    packages=["torv"],
    ext_modules=[Extension("torv._torv", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
