#!/usr/bin/env python3
"""Runs the docs' compile line for a C program against the build tree, as
written, from a copy of the top of the tree whose build/release is this
build, and checks what the program prints."""
import ctypes
import os
import subprocess
import sys
import tempfile

import doc_snippets


def main(library_dir):
    block = doc_snippets.snippet("c-build-tree")
    with tempfile.TemporaryDirectory() as top:
        for name in ("exports", "tests"):
            os.symlink(os.path.join(doc_snippets.ROOT, name), os.path.join(top, name))
        os.mkdir(os.path.join(top, "build"))
        os.symlink(os.path.abspath(library_dir), os.path.join(top, "build", "release"))
        run = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=top, capture_output=True,
                             text=True, timeout=120)
    print(run.stdout, run.stderr, sep="")
    lib = ctypes.CDLL(os.path.join(library_dir, "libzelkcrypt.so.1"))
    lib.aesencstr.restype = ctypes.c_char_p
    want = lib.aesencstr(b"consumer text", b"consumer passphrase").decode()
    ok = run.returncode == 0 and run.stdout.split() == [want]
    print("1 passed, 0 failed" if ok else f"0 passed, 1 failed (wanted {want})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
