#!/usr/bin/env python3
"""Compiles the C# class of docs/windows.md with Mono's mcs, together with
Main.cs, runs it with mono against the Linux library through the page's dllmap,
and compares its output with the library's own results through ctypes."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import doc_snippets  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PASSPHRASE = "my passphrase"
TEXTS = ["Attack at dawn", "x", "sixteen bytes or more, and then some"]


def expected_lines(library, source):
    lib = ctypes.CDLL(library)
    for name in ("aesencstr", "aesdecstr", "blowfishencstriv"):
        getattr(lib, name).restype = ctypes.c_char_p
    lib.blowfishencstriv.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32]
    key = PASSPHRASE.encode()
    lines = []
    for text in TEXTS:
        encrypted = lib.aesencstr(text.encode(), key)
        lines.append("aes " + encrypted.decode())
        lines.append("back " + lib.aesdecstr(encrypted, key).decode())
        lines.append("blowfish " + lib.blowfishencstriv(text.encode(), key, 12345).decode())
    lines += ["file True", "missing False"]
    return lines


def main(library_dir):
    mcs, mono = shutil.which("mcs"), shutil.which("mono")
    if not mcs or not mono:
        print("mcs or mono is missing (scripts/install-deps installs them): skipped")
        return 77
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Zelkcrypt.cs"), "w") as out:
            out.write(doc_snippets.snippet("csharp-class"))
        with open(os.path.join(work, "program.exe.config"), "w") as out:
            out.write(doc_snippets.snippet("csharp-dllmap"))
        build = subprocess.run([mcs, "-warnaserror", "-out:" + os.path.join(work, "program.exe"),
                                os.path.join(work, "Zelkcrypt.cs"), os.path.join(HERE, "Main.cs")],
                               capture_output=True, text=True, timeout=120)
        print(build.stdout, build.stderr, sep="")
        if build.returncode != 0:
            print("0 passed, 1 failed: mcs")
            return 1
        source = os.path.join(work, "plain.txt")
        with open(source, "wb") as out:
            out.write(b"file contents\n" * 100)
        # Only the run-time library's name: the dllmap must find it.
        runtime = os.path.join(work, "lib")
        os.mkdir(runtime)
        shutil.copy(os.path.join(library_dir, "libzelkcrypt.so.1"), runtime)
        env = dict(os.environ, LD_LIBRARY_PATH=runtime)
        run = subprocess.run([mono, os.path.join(work, "program.exe"), PASSPHRASE, *TEXTS, source],
                             capture_output=True, text=True, env=env, timeout=120)
        print(run.stdout, run.stderr, sep="")
        expected = expected_lines(os.path.join(runtime, "libzelkcrypt.so.1"), source)
        with open(source + ".enc", "rb") as enc:
            encrypted_file = enc.read()
        lib = ctypes.CDLL(os.path.join(runtime, "libzelkcrypt.so.1"))
        lib.blowfishencfile(source.encode(), (source + ".ref").encode(), PASSPHRASE.encode())
        with open(source + ".ref", "rb") as ref:
            same_file = ref.read() == encrypted_file
    ok = run.returncode == 0 and run.stdout.splitlines() == expected and same_file
    if not ok:
        print("expected:", *expected, sep="\n")
    print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
