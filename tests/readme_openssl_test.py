#!/usr/bin/env python3
"""Runs the OpenSSL command lines that the docs give and checks that
they print what the library's text functions return for the same input."""
import ctypes
import re
import subprocess
import sys

import doc_snippets


def main(library_path):
    block = doc_snippets.snippet("openssl-commands")
    pass_, text = re.search(r"pass='([^']*)'; text='([^']*)'", block).groups()
    out = subprocess.run(["bash", "-euo", "pipefail", "-c", block], capture_output=True,
                         text=True, check=True).stdout
    got = dict(re.findall(r"^(\w+):\s+(\S+)$", out, re.M))

    lib = ctypes.CDLL(library_path)
    failures = 0
    for name, export in (("aes", "aesencstr"), ("des", "desencstr"), ("des3", "des3encstr")):
        fn = getattr(lib, export)
        fn.restype = ctypes.c_char_p
        fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        want = fn(text.encode(), pass_.encode()).decode()
        status = "ok" if got.get(name) == want else "MISMATCH"
        failures += status != "ok"
        print(f"{name}: openssl {got.get(name)} library {want} {status}")
    print(f"{3 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
