"""Line mode (enc and dec reading standard input) against one export call
per line: the same bytes for every cipher, vector and thread count, on
thousands of mixed lines."""
import random
import unittest

from support import Library, run

PASS = b"line mode passphrase"
SEED = 20240611


def mixed_lines(count, rng):
    """Lines of every kind the reader must split the way the exports see
    them: empty, short, long, bytes of 0x80 and above, a CR inside, a zero
    byte inside (a C caller's text ends there)."""
    lines = []
    for i in range(count):
        kind = i % 7
        if kind == 0:
            line = b""
        elif kind == 1:
            line = bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(1, 40)))
        elif kind == 2:
            line = bytes(rng.choice(range(1, 256)) for _ in range(rng.randrange(1, 300)))
            line = line.replace(b"\n", b"").rstrip(b"\r")
        elif kind == 3:
            line = b"with\rcarriage return"
        elif kind == 4:
            line = b"before zero\0after zero"
        else:
            line = bytes(rng.randrange(0x20, 0x7F) for _ in range(32))
        lines.append(line)
    return lines


def as_export_sees(line):
    return line.split(b"\0")[0]


def join(lines, rng):
    """Joins lines with LF or CR LF at random, and no line end after the last."""
    return b"".join(line + rng.choice((b"\n", b"\r\n")) for line in lines[:-1]) + lines[-1]


class LineMode(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = Library()

    def check(self, cipher, iv, lines, jobs, rng):
        extra = ["--iv", str(iv)] if iv is not None else []
        args = ["-c", cipher, *extra, "-p", "env:ZK_PASS", *jobs]
        env = {"ZK_PASS": PASS.decode()}
        sealed = [self.lib.text("enc", cipher, as_export_sees(line), PASS, iv) for line in lines]
        result = run(["enc", *args], stdin=join(lines, rng), env=env, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"".join(s + b"\n" for s in sealed))
        # Decryption of the ciphertexts, and of lines that are not Base64 at all.
        garbage = [line for line in lines if b"\0" not in line][:200]
        inputs = sealed + garbage
        opened = [self.lib.text("dec", cipher, text, PASS, iv) for text in inputs]
        result = run(["dec", *args], stdin=join(inputs, rng), env=env, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"".join(o + b"\n" for o in opened))

    def test_equal_to_one_export_call_per_line(self):
        rng = random.Random(SEED)
        print("seed", SEED)
        lines = mixed_lines(3000, rng)
        for cipher, iv in (("blowfish", None), ("blowfish", 0x89ABCDEF), ("des", None),
                           ("des3", None), ("aes", None)):
            for jobs in ([], ["-j", "1"], ["-j", "3"], ["--jobs=16"]):
                with self.subTest(cipher=cipher, iv=iv, jobs=jobs):
                    self.check(cipher, iv, lines, jobs, rng)

    def test_input_beyond_one_block(self):
        # More than the 4 MiB the command takes at once, so lines straddle
        # the blocks it reads.
        rng = random.Random(SEED + 1)
        lines = [bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(0, 60)))
                 for _ in range(150000)]
        self.check("aes", None, lines, [], rng)


if __name__ == "__main__":
    unittest.main(verbosity=2)
