"""Builds the C libraries with CMake and puts them inside the package.

The repository is this folder's parent (or BMP_TRANSLATOR_SOURCE, for a copy
of this folder made elsewhere). Only the module, its window library and the
shared runtime are built: Release, tests off.
"""

import os
import shutil
import subprocess

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARIES = ("libbmptranslator.so", "libbmpwindow.so", "libbmpruntime.so.0")


class BuildWithLibraries(build_py):
    """build_py, then the C libraries into bmptranslator/_lib."""

    def run(self) -> None:
        super().run()
        source = os.environ.get("BMP_TRANSLATOR_SOURCE") or os.path.dirname(HERE)
        build = os.path.join(os.path.abspath(self.get_finalized_command("build").build_temp),
                             "cmake")
        # CMake's own setting, where given, else every core.
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.check_call(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DBMP_TESTS=OFF", "-DBMP_GDK_PIXBUF=OFF"])
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target",
                               "bmptranslator", "bmp_runtime_shared"])
        folder = os.path.join(self.build_lib, "bmptranslator", "_lib")
        os.makedirs(folder, exist_ok=True)
        for name in LIBRARIES:
            shutil.copy2(os.path.join(build, name), os.path.join(folder, name))


class BinaryDistribution(Distribution):
    """Holds compiled libraries, so the wheel is of this platform."""

    def has_ext_modules(self) -> bool:
        return True


setup(cmdclass={"build_py": BuildWithLibraries}, distclass=BinaryDistribution)
