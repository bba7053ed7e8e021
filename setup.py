"""The build step of pyproject.toml: the extension zelkcrypt._zelkcrypt is
built by the project's CMake build (target zelkcrypt_python, the module
alone) for the interpreter that runs the build, and the version is the CMake
project's. The source distribution holds what that build needs
(MANIFEST.in)."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(zelkcrypt VERSION ([0-9.]+)", text).group(1)


def check_build_tools():
    """Stops the build at once, naming what is missing, before CMake runs."""
    headers = pathlib.Path(sysconfig.get_paths()["include"]) / "Python.h"
    missing = []
    if not headers.is_file():
        missing.append(f"Python's development files ({headers} is missing; "
                       f"on Debian: apt-get install python3-dev)")
    if shutil.which("cmake") is None:
        missing.append("CMake (on Debian: apt-get install cmake)")
    if missing:
        sys.exit("zelkcrypt's module cannot be built without " + " and ".join(missing))


class CMakeBuild(build_ext):
    """Configures and builds the module with CMake, then copies it where
    setuptools expects the extension."""

    def build_extension(self, ext):
        check_build_tools()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        options = ["-DCMAKE_BUILD_TYPE=Release", "-DZELKCRYPT_PYTHON_MODULE_ONLY=ON",
                   "-DZELKCRYPT_BUILD_TESTS=OFF", "-DZELKCRYPT_BUILD_BENCH=OFF",
                   "-DZELKCRYPT_REPRODUCIBLE=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
        try:  # pybind11 from pip, in an isolated build, names its CMake files
            import pybind11
            if os.path.isdir(pybind11.get_cmake_dir()):
                options.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except (ImportError, RuntimeError):
            pass
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), *options], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "zelkcrypt_python"],
                       check=True, env=dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get(
                           "CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))))
        built = pathlib.Path(self.get_ext_fullpath(ext.name))
        module = build / "python" / "zelkcrypt" / built.name
        if not module.is_file():
            sys.exit(f"CMake built no {module}")
        built.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(module), str(built))


setup(
    version=project_version(),
    ext_modules=[Extension("zelkcrypt._zelkcrypt", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
