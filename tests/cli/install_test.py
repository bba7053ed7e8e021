"""Installs the build into a fresh prefix and builds C consumers against it:
through the CMake package (shared and static targets) and through
pkg-config (shared, and static with --static). Every consumer must print the
same ciphertext and encrypt a file as the installed command does."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

build_dir, consumer_dir, cmake, cc, cflags = sys.argv[1:6]


def sh(*args, env=None):
    result = subprocess.run(args, capture_output=True, env=env)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(args), result.stdout.decode(), result.stderr.decode()))
    return result.stdout


with tempfile.TemporaryDirectory() as tmp:
    prefix = os.path.join(tmp, "prefix")
    sh(cmake, "--install", build_dir, "--prefix", prefix)
    # The library directory is lib, lib64 or lib/<triplet>, as GNUInstallDirs chooses.
    found = glob.glob(os.path.join(prefix, "lib*", "**", "libzelkcrypt.a"), recursive=True)
    libdir = os.path.dirname(found[0]) if found else os.path.join(prefix, "lib")
    for installed in ("include/zelkcrypt.h", "bin/zelkcrypt", libdir + "/pkgconfig/zelkcrypt.pc",
                      libdir + "/cmake/zelkcrypt/zelkcryptConfig.cmake", libdir + "/libzelkcrypt.a",
                      libdir + "/libzelkcrypt.so", "share/man/man1/zelkcrypt.1",
                      "share/bash-completion/completions/zelkcrypt",
                      "share/fish/vendor_completions.d/zelkcrypt.fish",
                      "share/zsh/site-functions/_zelkcrypt"):
        if not os.path.exists(os.path.join(prefix, installed)):
            sys.exit("not installed: " + installed)

    consumers = {}
    build = os.path.join(tmp, "cmake-consumer")
    sh(cmake, "-S", consumer_dir, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix,
       "-DCMAKE_C_COMPILER=" + cc, "-DCMAKE_C_FLAGS=" + cflags, "-DCMAKE_BUILD_TYPE=Release")
    sh(cmake, "--build", build)
    consumers["cmake shared"] = os.path.join(build, "consumer_shared")
    consumers["cmake static"] = os.path.join(build, "consumer_static")

    if shutil.which("pkg-config") is None:
        sys.exit("pkg-config is not installed (Debian package pkg-config): cannot test zelkcrypt.pc")
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
    shared_flags = sh("pkg-config", "--cflags", "--libs", "zelkcrypt", env=env).decode().split()
    static_flags = sh("pkg-config", "--cflags", "--libs", "--static", "zelkcrypt", env=env).decode().split()
    # -l:libzelkcrypt.a takes the archive although the shared library sits beside it.
    static_flags = ["-l:libzelkcrypt.a" if f == "-lzelkcrypt" else f for f in static_flags]
    source = os.path.join(consumer_dir, "consumer.c")
    for name, flags in (("pkg-config shared", shared_flags), ("pkg-config static", static_flags)):
        exe = os.path.join(tmp, name.replace(" ", "-"))
        sh(cc, *cflags.split(), source, "-o", exe, *flags)
        consumers[name] = exe

    run_env = dict(os.environ, LD_LIBRARY_PATH=libdir)
    plain = os.path.join(tmp, "plain")
    with open(plain, "wb") as f:
        f.write(bytes(range(256)) * 40 + b"tail")
    sh(os.path.join(prefix, "bin", "zelkcrypt"), "encfile", "-p", "pass:consumer passphrase",
       plain, os.path.join(tmp, "by-cli"), env=run_env)
    with open(os.path.join(tmp, "by-cli"), "rb") as f:
        by_cli = f.read()
    outputs = set()
    for name, exe in consumers.items():
        sealed = os.path.join(tmp, "by-" + name.replace(" ", "-"))
        outputs.add(sh(exe, plain, sealed, env=run_env))
        with open(sealed, "rb") as f:
            if f.read() != by_cli:
                sys.exit(name + ": the file differs from the installed command's")
    if len(outputs) != 1:
        sys.exit("the consumers disagree: %r" % outputs)
    print("consumers built and agree:", ", ".join(consumers))
