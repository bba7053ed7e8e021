"""Cipher, keyed once: the one-shot results, closing, and that its key
material is gone from memory once it is closed or collected."""
import copy
import hashlib
import os
import pickle
import re
import subprocess
import sys
import threading
import unittest

import zelkcrypt

TEXTS = [b"", b"a", b"Attack at dawn", bytes(range(256)) * 5]


class MatchesOneShot(unittest.TestCase):
    def test_every_cipher_repeated_calls(self):
        for cipher in zelkcrypt.CIPHERS:
            ivs = (None, 7) if cipher == "blowfish" else (None,)
            for iv in ivs:
                keyed = zelkcrypt.Cipher(cipher, "pw", iv=iv)
                for _ in range(2):  # each call starts from the vector again
                    for text in TEXTS:
                        with self.subTest(cipher=cipher, iv=iv, length=len(text)):
                            expected = zelkcrypt.encrypt_text(text, "pw", cipher, iv=iv)
                            self.assertEqual(keyed.encrypt_text(text), expected)
                            self.assertEqual(keyed.decrypt_text(expected), text)
                self.assertEqual(keyed.name, cipher)

    def test_arguments_follow_the_one_shot_rules(self):
        with self.assertRaisesRegex(ValueError, "passphrase"):
            zelkcrypt.Cipher("aes", b"a\0b")
        with self.assertRaisesRegex(ValueError, "cipher"):
            zelkcrypt.Cipher("rc4", b"pw")
        with self.assertRaisesRegex(TypeError, "text"):
            zelkcrypt.Cipher("aes", b"pw").encrypt_text(None)
        with self.assertRaisesRegex(ValueError, "text must be a contiguous"):
            zelkcrypt.Cipher("aes", b"pw").decrypt_text(memoryview(b"eA==")[::2])
        with self.assertRaisesRegex(TypeError, "passphrase"):
            zelkcrypt.Cipher("aes")


class Closing(unittest.TestCase):
    def test_close_and_context_manager(self):
        keyed = zelkcrypt.Cipher("des3", b"pw")
        self.assertFalse(keyed.closed)
        keyed.close()
        keyed.close()  # a second close does nothing
        self.assertTrue(keyed.closed)
        for method in (keyed.encrypt_text, keyed.decrypt_text):
            with self.assertRaisesRegex(ValueError, "closed"):
                method(b"x")
        with self.assertRaises(RuntimeError):
            with zelkcrypt.Cipher("aes", b"pw") as inside:
                self.assertEqual(inside.encrypt_text(b"x"), zelkcrypt.encrypt_text(b"x", b"pw"))
                raise RuntimeError("leave the block early")
        self.assertTrue(inside.closed)
        self.assertIn("closed", repr(inside))

    def test_the_key_cannot_be_copied_out(self):
        keyed = zelkcrypt.Cipher("aes", b"secret passphrase")
        self.assertNotIn("secret", repr(keyed))
        for duplicate in (pickle.dumps, copy.copy, copy.deepcopy):
            with self.subTest(duplicate=duplicate.__name__):
                # Why, and what to do instead.
                with self.assertRaisesRegex(TypeError, "key stays in the process(.|\n)*per worker"):
                    duplicate(keyed)


class Misuse(unittest.TestCase):
    """Every way to reach a Cipher that __init__ did not key, or to key one
    twice, raises TypeError and leaves the cipher as it was."""

    USES = [
        ("encrypt_text", lambda c: c.encrypt_text(b"x")),
        ("decrypt_text", lambda c: c.decrypt_text("eA==")),
        ("close", lambda c: c.close()),
        ("closed", lambda c: c.closed),
        ("name", lambda c: c.name),
        ("with", lambda c: c.__enter__()),
        ("__exit__", lambda c: c.__exit__(None, None, None)),
    ]

    def test_never_keyed(self):
        for make in (lambda: zelkcrypt.Cipher.__new__(zelkcrypt.Cipher),
                     lambda: type("Sub", (zelkcrypt.Cipher,), {}).__new__(
                         type("Sub", (zelkcrypt.Cipher,), {}))):
            unkeyed = make()
            for use, call in self.USES:
                with self.subTest(use=use):
                    with self.assertRaisesRegex(TypeError, "never keyed"):
                        call(unkeyed)
            self.assertIn("never keyed", repr(unkeyed))
        # Keying it afterwards makes a whole cipher.
        late = zelkcrypt.Cipher.__new__(zelkcrypt.Cipher)
        with self.assertRaisesRegex(ValueError, "cipher"):
            late.__init__("rc4", "pw")
        late.__init__("des", "pw")
        self.assertEqual(late.encrypt_text(b"x"), zelkcrypt.encrypt_text(b"x", "pw", "des"))

    def test_second_init_raises_and_keeps_the_key(self):
        keyed = zelkcrypt.Cipher("aes", "pw")
        for args in (("des", "other"), ("aes", "pw"), ("rc4", "pw")):
            with self.subTest(args=args):
                with self.assertRaisesRegex(TypeError, "keyed already"):
                    keyed.__init__(*args)
                self.assertEqual(keyed.name, "aes")
                self.assertEqual(keyed.encrypt_text(b"x"), zelkcrypt.encrypt_text(b"x", "pw"))
        keyed.close()
        with self.assertRaisesRegex(TypeError, "keyed already"):
            keyed.__init__("aes", "pw")  # a closed cipher stays closed
        self.assertTrue(keyed.closed)

    def test_two_threads_keying_one_object(self):
        # Blowfish's key takes long enough for the two to overlap, the GIL
        # released in both: one keys the object, the other raises.
        for _ in range(20):
            unkeyed = zelkcrypt.Cipher.__new__(zelkcrypt.Cipher)
            barrier = threading.Barrier(2, timeout=60)
            outcomes = []

            def key(passphrase):
                barrier.wait()
                try:
                    unkeyed.__init__("blowfish", passphrase)
                    outcomes.append(passphrase)
                except TypeError:
                    outcomes.append("refused")

            threads = [threading.Thread(target=key, args=(p,)) for p in ("a", "b")]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(60)
            self.assertEqual(sorted(outcomes)[1], "refused", outcomes)
            self.assertEqual(unkeyed.encrypt_text(b"x"),
                             zelkcrypt.encrypt_text(b"x", sorted(outcomes)[0], "blowfish"))

    def test_subclass_that_skips_init(self):
        class Skips(zelkcrypt.Cipher):
            def __init__(self):
                pass

        with self.assertRaisesRegex(TypeError, "__init__"):
            Skips()

    def test_use_after_close(self):
        keyed = zelkcrypt.Cipher("blowfish", "pw", iv=3)
        keyed.close()
        for use, call in self.USES[:2]:
            with self.subTest(use=use):
                with self.assertRaisesRegex(ValueError, "closed"):
                    call(keyed)
        self.assertIs(keyed.__enter__(), keyed)
        self.assertFalse(keyed.__exit__(None, None, None))
        self.assertEqual((keyed.closed, keyed.name), (True, "blowfish"))

    def test_other_objects_as_self(self):
        for method in (zelkcrypt.Cipher.encrypt_text, zelkcrypt.Cipher.close):
            with self.subTest(method=method.__name__):
                with self.assertRaisesRegex(TypeError, "zelkcrypt.Cipher"):
                    method(object(), *([b"x"] if method.__name__ == "encrypt_text" else []))


# The child keys AES ciphers, whose first round key is the first half of the
# key itself, the SHA-256 digest of the passphrase (as bytes, or as words in
# the processor's byte order where the schedule is kept in words). The parent reads the child's memory, so
# the digest it searches for is not in the memory searched.
CHILD = r"""
import gc, sys, zelkcrypt
def step(name):
    print(name, flush=True)
    sys.stdin.readline()
keyed = zelkcrypt.Cipher("aes", sys.argv[1])
step("open")
keyed.close()
step("closed")
keyed = zelkcrypt.Cipher("aes", sys.argv[1])
del keyed
gc.collect()
step("collected")
zelkcrypt.encrypt_text(b"a text of some length", sys.argv[1])
zelkcrypt.decrypt_text(b"c29tZSB0ZXh0IHRvIGRlY3J5cHQ=", sys.argv[1])
step("one-shot")
import ctypes, os
lib = ctypes.CDLL(os.environ["ZELKCRYPT_LIBRARY"])
lib.aesencstr.restype = ctypes.c_char_p
lib.aesencstr(b"a text of some length", sys.argv[1].encode())
step("C export")
"""


def _count_in_memory(pid, needles):
    count = 0
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for line in maps:
            match = re.match(r"([0-9a-f]+)-([0-9a-f]+) rw", line)
            if not match:
                continue
            start, end = int(match.group(1), 16), int(match.group(2), 16)
            try:
                mem.seek(start)
                region = mem.read(end - start)
                count += sum(region.count(needle) for needle in needles)
            except (OSError, ValueError, OverflowError):
                continue  # guard pages and the like
    return count


@unittest.skipUnless(sys.platform.startswith("linux"), "reads /proc/<pid>/mem")
class KeyMaterialInMemory(unittest.TestCase):
    def test_key_is_gone_after_close_collection_and_one_shot_calls(self):
        passphrase = os.urandom(12).hex()
        digest = hashlib.sha256(passphrase.encode()).digest()[:16]
        words = b"".join(digest[i:i + 4][::-1] for i in range(0, 16, 4))
        child = subprocess.Popen([sys.executable, "-c", CHILD, passphrase],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            seen = {}
            for _ in range(5):
                state = child.stdout.readline().strip()
                try:
                    seen[state] = _count_in_memory(child.pid, (digest, words))
                except PermissionError:
                    self.skipTest("this system does not let a process read its child's memory")
                child.stdin.write("\n")
                child.stdin.flush()
            self.assertEqual(child.wait(timeout=60), 0)
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
        self.assertGreater(seen["open"], 0, "the search must find a live key")
        self.assertEqual(seen, {"open": seen["open"], "closed": 0, "collected": 0,
                                "one-shot": 0, "C export": 0})


if __name__ == "__main__":
    unittest.main()
