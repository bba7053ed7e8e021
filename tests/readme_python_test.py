#!/usr/bin/env python3
"""Runs the Python examples of the docs: the module's against the build tree's
package (when it was built) and the ctypes one against the Linux library,
and checks what they print."""
import os
import subprocess
import sys
import tempfile

import doc_snippets


def run(code, env):
    with tempfile.TemporaryDirectory() as work:
        result = subprocess.run([sys.executable, "-c", code], cwd=work, env=env,
                                capture_output=True, text=True, timeout=120)
    print(result.stdout, result.stderr, sep="")
    return result


def main(library_dir, module_dir=""):
    failed = 0

    ctypes_code = doc_snippets.snippet("python-ctypes")
    result = run(ctypes_code, dict(os.environ, LD_LIBRARY_PATH=os.path.abspath(library_dir)))
    failed += not (result.returncode == 0 and "b'Attack at dawn'" in result.stdout)

    if module_dir:
        module_code = doc_snippets.snippet("python-module")
        result = run(module_code, dict(os.environ, PYTHONPATH=os.path.abspath(module_dir)))
        lines = result.stdout.splitlines()
        failed += not (result.returncode == 0 and lines[1:4] == ["b'Attack at dawn'", "Grüße", "True"]
                       and lines[4].startswith("2 ") and lines[4].endswith(" report.pdf")
                       and result.stderr == "")
    else:
        print("the Python module was not built: its example is not run")

    passed = (2 if module_dir else 1) - failed
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
