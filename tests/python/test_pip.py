"""pip, as a user outside the tree meets the package: a clone installed with
`pip install .` into a fresh virtual environment; the source distribution
made from it, which holds what the module's build needs and nothing else,
built into a wheel offline and installed into a bare one; each imported
from outside the tree."""
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

import zelkcrypt

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import doc_snippets  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2]
# Debian's interpreter, which python3-setuptools and python3-pybind11 serve.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

CHECK = """
import pathlib, sys, zelkcrypt
assert pathlib.Path(zelkcrypt.__file__).is_relative_to(sys.prefix), zelkcrypt.__file__
package = pathlib.Path(zelkcrypt.__file__).parent
assert (package / "py.typed").is_file() and (package / "_zelkcrypt.pyi").is_file()
print(zelkcrypt.encrypt_text("Attack at dawn", "pw", "blowfish", iv=7))
"""


def run(*command, cwd):
    # Not the build tree's package: only what pip installed; no wheel that
    # pip kept from an earlier build; the machine shared with other builds.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env.update(PIP_NO_CACHE_DIR="1", CMAKE_BUILD_PARALLEL_LEVEL="4")
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True,
                            timeout=600)
    if result.returncode != 0:
        raise AssertionError(f"{command} failed:\n{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result.stdout


@unittest.skipUnless(shutil.which("git") and (SOURCE / ".git").exists(), "needs a git work tree")
class Pip(unittest.TestCase):
    def test_clone_and_wheel_install_into_fresh_environments(self):
        expected = zelkcrypt.encrypt_text("Attack at dawn", "pw", "blowfish", iv=7) + "\n"
        with tempfile.TemporaryDirectory() as work:
            work = pathlib.Path(work)
            clone = work / "clone"
            run("git", "clone", "-q", "--no-hardlinks", str(SOURCE), str(clone), cwd=work)

            # docs/python.md's commands, in the clone: setuptools, wheel and
            # pybind11 are Debian's, from the system.
            run("bash", "-euc", doc_snippets.snippet("python-pip"), cwd=clone)
            pip = str(clone / "venv" / "bin" / "pip")
            self.assertEqual(run(str(clone / "venv" / "bin" / "python"), "-c", CHECK, cwd=work),
                             expected)

            # The source distribution: the core's folders, python/ and the
            # files of the build, nothing of the tests, the command or the
            # other bindings.
            run(PYTHON, "-m", "build", "--sdist", "--no-isolation", "--outdir",
                str(work / "sdist"), str(clone), cwd=work)
            sdist = work / "sdist" / f"zelkcrypt-{_project_version()}.tar.gz"
            with tarfile.open(sdist) as archive:
                names = [name.split("/", 1)[1] for name in archive.getnames() if "/" in name]
            self.assertEqual({name.split("/")[0] for name in names}, {
                "CMakeLists.txt", "LICENSE", "MANIFEST.in", "PKG-INFO", "pyproject.toml",
                "setup.cfg", "setup.py", "cmake", "docs", "framework", "processor", "erasure",
                "unicode", "service", "exports", "platform", "primitives", "python"})
            self.assertEqual({n for n in names if n.startswith(("cmake/", "docs/"))},
                             {"cmake/hardening.cmake", "cmake/reproducible.cmake",
                              "docs/python.md"})

            # The wheel, built offline from the source distribution alone.
            run(pip, "wheel", "--no-build-isolation", "--no-index", "--no-deps",
                "--wheel-dir", str(work / "dist"), str(sdist), cwd=work)
            wheels = [p.name for p in (work / "dist").iterdir()]
            self.assertEqual(
                wheels, [f"zelkcrypt-{_project_version()}-cp311-cp311-linux_x86_64.whl"])

            # A bare environment: nothing but its own pip.
            run(PYTHON, "-m", "venv", str(work / "bare"), cwd=work)
            bare = str(work / "bare" / "bin" / "python")
            run(bare, "-m", "pip", "install", "--no-index", str(work / "dist" / wheels[0]),
                cwd=work)
            self.assertEqual(run(bare, "-c", CHECK, cwd=work), expected)
            licence = run(bare, "-c", "import importlib.metadata as m; "
                          "print(m.distribution('zelkcrypt').read_text('LICENSE'))", cwd=work)
            self.assertIn("MIT License", licence)


def _project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return text.split("project(zelkcrypt VERSION ", 1)[1].split()[0]


if __name__ == "__main__":
    unittest.main()
