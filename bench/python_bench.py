#!/usr/bin/env python3
"""Speed of the Python module against the C export called through ctypes and
against the same construction made from the cryptography package (hashlib
for the key, ECB for the vector, CFB-8, base64), and the module's scaling
over threads, and how soon Ctrl-C ends a long text call and a long file call
(KeyboardInterrupt). Not a test: it prints figures and the goals beside them.

  /usr/bin/python3 bench/python_bench.py [build/release] [--quick]
"""
import base64
import ctypes
import hashlib
import os
import signal
import sys
import tempfile
import threading
import time
import warnings

BUILD = os.path.abspath(next((a for a in sys.argv[1:] if not a.startswith("-")),
                             "build/release"))
QUICK = "--quick" in sys.argv
sys.path.insert(0, os.path.join(BUILD, "python"))
import zelkcrypt  # noqa: E402

PASSPHRASE = b"my passphrase"
TEXT16 = b"0123456789abcdef"


def best_rate(call, seconds=0.4 if QUICK else 1.5, repeats=3 if QUICK else 7):
    """The best calls per second of |call| over |repeats| timed stretches."""
    n = 1
    while True:  # calibrate a batch that takes a few milliseconds
        start = time.perf_counter()
        for _ in range(n):
            call()
        if time.perf_counter() - start > 0.005:
            break
        n *= 2
    best = 0.0
    for _ in range(repeats):
        done, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds / repeats:
            for _ in range(n):
                call()
            done += n
        best = max(best, done / (time.perf_counter() - start))
    return best


def c_export():
    lib = ctypes.CDLL(os.path.join(BUILD, "libzelkcrypt.so.1"))
    functions = {}
    for cipher in zelkcrypt.CIPHERS:
        fn = getattr(lib, f"{cipher}encstr")
        fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        fn.restype = ctypes.c_char_p
        functions[cipher] = fn
    return functions


def cryptography_construction():
    """encrypt(text, passphrase) for each cipher that the cryptography package
    (with the OpenSSL it was built on) supports in CFB-8."""
    try:
        from cryptography.exceptions import UnsupportedAlgorithm
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    except ImportError:
        return {}
    warnings.simplefilter("ignore")  # Blowfish and TripleDES are deprecated there

    def make(algorithm, key_of_digest, block):
        def encrypt(text, passphrase):
            key = key_of_digest(hashlib.sha256(passphrase).digest())
            ecb = Cipher(algorithm(key), modes.ECB()).encryptor()
            iv = ecb.update(bytes(block)) + ecb.finalize()
            cfb = Cipher(algorithm(key), modes.CFB8(iv)).encryptor()
            return base64.b64encode(cfb.update(text) + cfb.finalize()).decode("ascii")
        return encrypt

    candidates = {
        "blowfish": lambda: make(algorithms.Blowfish, lambda d: d, 8),
        # Single DES is Triple DES with one key three times over.
        "des": lambda: make(algorithms.TripleDES, lambda d: d[:8] * 3, 8),
        "des3": lambda: make(algorithms.TripleDES, lambda d: d[:24], 8),
        "aes": lambda: make(algorithms.AES, lambda d: d, 16),
    }
    made = {}
    for cipher, factory in candidates.items():
        try:
            encrypt = factory()
            encrypt(b"probe", b"probe")
        except (AttributeError, UnsupportedAlgorithm):
            continue
        made[cipher] = encrypt
    return made


def threads_throughput(threads, text, rounds, encrypt):
    """Bytes per second of |threads| threads each encrypting |text| |rounds|
    times with |encrypt|."""
    barrier = threading.Barrier(threads + 1)

    def work():
        barrier.wait()
        for _ in range(rounds):
            encrypt(text, PASSPHRASE)

    pool = [threading.Thread(target=work) for _ in range(threads)]
    for t in pool:
        t.start()
    barrier.wait()
    start = time.perf_counter()
    for t in pool:
        t.join()
    return threads * rounds * len(text) / (time.perf_counter() - start)


def interrupt_latency(call, after=0.3):
    """Seconds from a SIGINT, sent |after| seconds into |call| by another
    thread, to the KeyboardInterrupt that ends it."""
    sent = []

    def send():
        time.sleep(after)
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=send)
    sender.start()
    try:
        call()
    except KeyboardInterrupt:
        ended = time.perf_counter()
    else:
        ended = float("inf")  # the call ran to its end: no interrupt seen
    sender.join()
    return ended - sent[0]


def main():
    c = c_export()
    other = cryptography_construction()
    print(f"zelkcrypt from {zelkcrypt.__file__}, Python {sys.version.split()[0]}")
    print("\n16-byte encrypt_text, calls per second (higher is better)")
    print(f"{'cipher':<9}{'module':>12}{'C by ctypes':>14}{'cryptography':>14}"
          f"{'module time / C':>18}{'module / cryptography':>24}")
    goals = []
    for cipher in zelkcrypt.CIPHERS:
        expected = c[cipher](TEXT16, PASSPHRASE).decode()
        assert zelkcrypt.encrypt_text(TEXT16, PASSPHRASE, cipher) == expected
        module = best_rate(lambda: zelkcrypt.encrypt_text(TEXT16, PASSPHRASE, cipher))
        raw = best_rate(lambda: c[cipher](TEXT16, PASSPHRASE))
        line = f"{cipher:<9}{module:>12,.0f}{raw:>14,.0f}"
        ratio_c = raw / module  # the module's time over the raw call's time
        if cipher in other:
            assert other[cipher](TEXT16, PASSPHRASE) == expected, cipher
            crypto = best_rate(lambda: other[cipher](TEXT16, PASSPHRASE))
            line += f"{crypto:>14,.0f}{ratio_c:>17.2f}x{module / crypto:>23.1f}x"
        else:
            crypto = None
            line += f"{'-':>14}{ratio_c:>17.2f}x{'-':>24}"
        print(line)
        if cipher == "aes":
            goals.append(("aes: module time <= 1.5x raw C call time", ratio_c <= 1.5,
                          f"{ratio_c:.2f}x"))
            if crypto:
                goals.append(("aes: module >= 3x the cryptography construction",
                              module / crypto >= 3, f"{module / crypto:.1f}x"))

    text = os.urandom(1 << 20).replace(b"\0", b"\1")  # the C export stops at a zero
    rounds = 8 if QUICK else 24
    print("\n1 MiB aes encrypt_text, MiB/s of all threads together")
    for name, encrypt in (("module", lambda t, p: zelkcrypt.encrypt_text(t, p, "aes")),
                          ("C by ctypes", c["aes"])):
        one = max(threads_throughput(1, text, rounds, encrypt) for _ in range(3))
        four = max(threads_throughput(4, text, rounds, encrypt) for _ in range(3))
        print(f"{name:<12} 1 thread {one / 2**20:7.1f}   4 threads {four / 2**20:7.1f}   "
              f"scaling {four / one:.2f}x")
        if name == "module":
            scaling = four / one
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else float("nan")
    print(f"({os.cpu_count()} processors, load average {load:.1f} at the end)")
    goals.append(("4 threads >= 3.5x one thread", scaling >= 3.5, f"{scaling:.2f}x"))

    print("\nCtrl-C into one long call: milliseconds from SIGINT to KeyboardInterrupt")
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "source")
        with open(source, "wb") as f:
            f.truncate(1 << 30)  # sparse: 1 GiB read at the speed of memory
        calls = [
            ("des3 encrypt_text, 50 MB", lambda: zelkcrypt.encrypt_text(bytes(50 << 20), "pw",
                                                                        "des3")),
            ("Cipher('aes').decrypt_text, 200 MB", lambda: zelkcrypt.Cipher("aes", "pw")
             .decrypt_text(b"A" * (200 << 20))),
            ("encrypt_file, 1 GiB", lambda: zelkcrypt.encrypt_file(
                source, os.path.join(folder, "dest"), "pw")),
        ]
        worst = 0.0
        for name, call in calls:
            latency = interrupt_latency(call)
            worst = max(worst, latency)
            print(f"  {name:<38}{latency * 1000:8.1f}")
    goals.append(("Ctrl-C ends a long call within a second", worst < 1.0,
                  f"{worst * 1000:.0f} ms at most"))

    print("\ngoals")
    for name, met, value in goals:
        print(f"  {'met ' if met else 'MISSED'} {name}: {value}")


if __name__ == "__main__":
    main()
