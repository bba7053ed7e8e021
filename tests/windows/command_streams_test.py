"""The Windows command's standard streams carry bytes unchanged, as the
Linux command's do: no 0x1A ends the input, no LF becomes CR LF, no CR is
taken before the line rule sees it. Run under Wine:
    command_streams_test.py EMULATOR... ZELKCRYPT.EXE
The answers are the text operation computed here with Python's cryptography:
AES-256 keyed with SHA-256 of the passphrase, 8-bit cipher feedback from the
encryption of the zero block, Base64."""
import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

COMMAND = sys.argv[1:]
LIMIT = 120  # seconds for any one run, Wine's start included
PASS = b"pw"


def aes_cfb8(text, encrypt):
    key = hashlib.sha256(PASS).digest()
    zero = Cipher(algorithms.AES(key), modes.ECB()).encryptor().update(bytes(16))
    cipher = Cipher(algorithms.AES(key), modes.CFB8(zero))
    work = cipher.encryptor() if encrypt else cipher.decryptor()
    return work.update(text) + work.finalize()


def sealed(text):
    return base64.b64encode(aes_cfb8(text, True))


def zk(args, stdin=b""):
    return subprocess.run([*COMMAND, *args], input=stdin, capture_output=True, timeout=LIMIT)


class StandardStreams(unittest.TestCase):
    def test_bytes_pass_unchanged(self):
        aes = ["-c", "aes", "-p", "pass:pw"]
        cases = (
            # (what, arguments, standard input, the Linux command's output)
            ("0x1A in a line", ["enc", *aes], b"\x1a\n", sealed(b"\x1a") + b"\n"),
            ("0x1A mid-way, last line unended", ["enc", *aes], b"a\x1ab\n\x1a",
             sealed(b"a\x1ab") + b"\n" + sealed(b"\x1a") + b"\n"),
            ("CR CR LF keeps one CR", ["enc", *aes], b"x\r\r\n", sealed(b"x\r") + b"\n"),
            # A line break inside a result stops line mode (it would move the
            # rows after it); a single TEXT is written as it is.
            ("LF inside a decrypted text", ["dec", *aes, sealed(b"a\nb")], b"", b"a\nb\n"),
            ("CR LF inside a decrypted text", ["dec", *aes, sealed(b"a\r\nb")], b"",
             b"a\r\nb\n"),
            ("CR LF lines, escaped results", ["dec", *aes, "--escape"],
             sealed(b"a\r\nb") + b"\r\n" + sealed(b"c") + b"\r\n", b"a\\r\\nb\nc\n"),
            ("a single text", ["enc", *aes, "text"], b"", sealed(b"text") + b"\n"),
        )
        for what, args, stdin, expected in cases:
            with self.subTest(what):
                result = zk(args, stdin)
                self.assertEqual((result.returncode, result.stdout), (0, expected), result.stderr)

    def test_file_streams_round_trip_every_byte(self):
        plain = b"\x1a\r\n\n\r\r\n" * 3000 + bytes(range(256))
        enc = zk(["encfile", "-p", "pass:pw", "-", "-"], plain)
        self.assertEqual(enc.returncode, 0, enc.stderr)
        self.assertEqual(len(enc.stdout), len(plain))
        dec = zk(["decfile", "-p", "pass:pw", "-", "-"], enc.stdout)
        self.assertEqual((dec.returncode, dec.stdout), (0, plain), dec.stderr)

    def test_a_folder_is_named_as_one(self):
        # The system answers an open of a folder with "access denied" alone.
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "plain")
            with open(source, "wb") as f:
                f.write(b"x")
            for what, operands in (("folder destination", [source, folder]),
                                   ("folder destination with a backslash", [source, folder + "\\"]),
                                   ("folder source", [folder, os.path.join(folder, "out")])):
                with self.subTest(what):
                    result = zk(["encfile", "-p", "pass:pw", *operands])
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b": Is a directory", result.stderr)
            self.assertEqual(sorted(os.listdir(folder)), ["plain"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
