"""The module where work is spread over processes: its functions pickle by
name into multiprocessing pools (spawn and fork), a ProcessPoolExecutor and
Dask; and where Python runs more than one interpreter, a sub-interpreter's
import is refused rather than left waiting."""
import concurrent.futures
import functools
import multiprocessing
import os
import pickle
import subprocess
import sys
import textwrap
import threading
import time
import unittest

import zelkcrypt
from zelkcrypt import _zelkcrypt

TEXTS = [b"", b"a", b"Attack at dawn", bytes(range(1, 256))]


def _secrets():
    return [zelkcrypt.encrypt_text(text, "pw", "des3") for text in TEXTS]


def _decrypt_des3(secret):
    return zelkcrypt.decrypt_text(secret, "pw", "des3")


class Pickling(unittest.TestCase):
    def test_every_function_pickles_by_name(self):
        for name in zelkcrypt.__all__:
            function = getattr(zelkcrypt, name)
            if not callable(function) or isinstance(function, type):
                continue
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                with self.subTest(name=name, protocol=protocol):
                    data = pickle.dumps(function, protocol)
                    self.assertIn(b"zelkcrypt", data)
                    self.assertNotIn(b"PyCapsule", data)
                    self.assertIs(pickle.loads(data), function)


class Pools(unittest.TestCase):
    def test_multiprocessing_pools(self):
        secrets = _secrets()
        # The usual way to fix the other arguments: a partial pickles too.
        decrypt = functools.partial(zelkcrypt.decrypt_text, passphrase="pw", cipher="des3")
        for method in ("spawn", "fork", "forkserver"):
            with self.subTest(method=method):
                context = multiprocessing.get_context(method)
                with context.Pool(2) as pool:
                    plain = pool.starmap_async(
                        zelkcrypt.decrypt_text, [(s, "pw", "des3") for s in secrets]).get(120)
                    partly = pool.map_async(decrypt, secrets).get(120)
                self.assertEqual(plain, TEXTS)
                self.assertEqual(partly, TEXTS)

    def test_process_pool_executor(self):
        context = multiprocessing.get_context("spawn")
        with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
            secrets = list(pool.map(zelkcrypt.encrypt_text, TEXTS, ["pw"] * len(TEXTS),
                                    ["des3"] * len(TEXTS), timeout=120))
            self.assertEqual(secrets, _secrets())
            self.assertEqual(list(pool.map(_decrypt_des3, secrets, timeout=120)), TEXTS)

    def test_a_cipher_is_refused_by_a_pool_with_the_reason(self):
        with multiprocessing.get_context("spawn").Pool(1) as pool:
            with zelkcrypt.Cipher("aes", "pw") as cipher:
                with self.assertRaisesRegex(TypeError, "per worker"):
                    pool.apply_async(repr, (cipher,)).get(120)


@unittest.skipUnless(hasattr(os, "fork"), "needs fork")
class Forking(unittest.TestCase):
    """A process forked while another thread is inside a call on a shared
    Cipher (a preforking server, a fork pool with a module-level Cipher) gets
    a Cipher it can use: the lock that thread held is not the child's."""

    def test_a_child_uses_a_cipher_forked_mid_call(self):
        long_text = bytes(6 << 20)  # des3 takes about a second over it
        with zelkcrypt.Cipher("des3", "pw") as shared:
            expected = zelkcrypt.encrypt_text(b"child", "pw", "des3")
            entered = threading.Event()

            def work():
                entered.set()
                shared.encrypt_text(long_text)

            worker = threading.Thread(target=work)
            worker.start()
            entered.wait(60)
            time.sleep(0.1)  # not a measure: leaves the worker well inside its call
            pid = os.fork()
            if pid == 0:
                try:
                    os._exit(0 if shared.encrypt_text(b"child") == expected else 1)
                finally:
                    os._exit(2)
            status = _wait_or_kill(pid, 60)
            worker.join(120)
        self.assertEqual(status, 0, "the child hung or got a wrong result")


def _wait_or_kill(pid, limit):
    """The child's exit code, or None if it is still running after |limit|
    seconds (then it is killed)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None


# The package, its extension through the package, and the extension alone,
# loaded from its file as a host embedding Python might.
SUB_INTERPRETER = textwrap.dedent("""
    import sys, _xxsubinterpreters as interpreters
    if sys.argv[1] == "main first":
        import zelkcrypt
    by_path = "; ".join([
        "import importlib.machinery, importlib.util",
        "loader = importlib.machinery.ExtensionFileLoader('_zelkcrypt', sys.argv[2])",
        "found = importlib.util.spec_from_file_location('_zelkcrypt', sys.argv[2], loader=loader)",
        "importlib.util.module_from_spec(found)"])
    interpreter = interpreters.create()
    interpreters.run_string(interpreter, "import sys; sys.argv = " + repr(sys.argv))
    for code in ("import zelkcrypt", "import zelkcrypt._zelkcrypt", by_path):
        try:
            interpreters.run_string(interpreter, code)
        except interpreters.RunFailedError as error:
            print(error)
        else:
            print("imported")
    interpreters.destroy(interpreter)
    import zelkcrypt
    print(zelkcrypt.encrypt_text("x", "pw"))
""")


class SubInterpreters(unittest.TestCase):
    def test_import_is_refused_and_the_main_interpreter_still_works(self):
        for order in ("sub first", "main first"):
            with self.subTest(order=order):
                result = subprocess.run(
                    [sys.executable, "-c", SUB_INTERPRETER, order, _zelkcrypt.__file__],
                    capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(len(lines), 4, result.stdout)
                for line in lines[:3]:
                    self.assertRegex(line, "ImportError.*main interpreter only")
                self.assertEqual(lines[3], zelkcrypt.encrypt_text("x", "pw"))


if __name__ == "__main__":
    unittest.main()
