# SPDX-License-Identifier: MIT
"""Builds the Python package zumedo (pyproject.toml holds its metadata).

The extension module zumedo._zumedo is built by the project's own CMake build, target
zumedo_python, in a tree of its own under setuptools' build folder: the core's one list of
sources and its flags are those of CMakeLists.txt, and pybind11 comes from the Python module
that the build runs with. The version is that of the CMake project."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = Path(__file__).resolve().parent


def project_version() -> str:
    """The version in CMakeLists.txt's project(), the one place it is written."""
    text = (TOP / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(zumedo VERSION ([0-9][0-9.]*)", text, re.MULTILINE)
    if match is None:
        raise RuntimeError("CMakeLists.txt has no project(zumedo VERSION ...)")
    return match.group(1)


class CMakeExtension(Extension):
    """An extension that CMake builds: setuptools compiles no source of it."""

    def __init__(self, name: str, target: str):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    """Configures a Release tree of the project with the Python module alone, builds its
    target and copies the module to where setuptools packs it."""

    def build_extension(self, ext):
        if not isinstance(ext, CMakeExtension):
            super().build_extension(ext)
            return
        import pybind11  # a build requirement: Debian's python3-pybind11

        tree = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(TOP), "-B", str(tree),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DZUMEDO_TESTS=OFF", "-DZUMEDO_PYTHON=ON", "-DZUMEDO_SQLITE=OFF", "-DZUMEDO_WASM=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
        ]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        build = ["cmake", "--build", str(tree), "--target", ext.target, "-j", jobs]
        try:
            subprocess.run(configure, check=True)
            subprocess.run(build, check=True)
        except FileNotFoundError as error:
            raise RuntimeError("building zumedo needs CMake 3.20 or later and a C++20 "
                               "compiler (Debian: cmake g++)") from error
        destination = Path(self.get_ext_fullpath(ext.name))
        built = tree / "python" / "site" / "zumedo" / destination.name
        if not built.is_file():
            raise RuntimeError(f"the CMake build made no {built}")
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("zumedo._zumedo", "zumedo_python")],
    cmdclass={"build_ext": CMakeBuild},
    # Not build/: that is where the README builds the project with CMake.
    options={"build": {"build_base": "build-python"}},
)
