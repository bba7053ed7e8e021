#!/usr/bin/env python3
"""Runs the README's Python (ctypes) example against the Linux library and
checks that it decrypts what it encrypted."""
import os
import re
import subprocess
import sys
import tempfile


def main(readme_path, library_dir):
    readme = open(readme_path, encoding="utf-8").read()
    section = readme[readme.index("### Python (ctypes)"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    env = dict(os.environ, LD_LIBRARY_PATH=library_dir)
    with tempfile.TemporaryDirectory() as work:
        run = subprocess.run([sys.executable, "-c", code], cwd=work, env=env,
                             capture_output=True, text=True)
    print(run.stdout, run.stderr, sep="")
    ok = run.returncode == 0 and "b'Attack at dawn'" in run.stdout
    print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
