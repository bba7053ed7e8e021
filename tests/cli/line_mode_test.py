"""Line mode (enc and dec reading standard input) against one export call
per line: the same bytes for every cipher, vector and thread count, on
thousands of mixed lines."""
import random
import subprocess
import tempfile
import unittest

from support import CLI, Library, child_env, run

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


def escaped(result):
    """The escaped form of one result, as dec --escape writes it."""
    return result.replace(b"\\", b"\\\\").replace(b"\n", b"\\n").replace(b"\r", b"\\r")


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
        # The ciphertexts back, as they are: none of these texts holds a line end.
        opened = [self.lib.text("dec", cipher, text, PASS, iv) for text in sealed]
        self.assertFalse(any(b"\n" in o or o.endswith(b"\r") for o in opened))
        result = run(["dec", *args], stdin=b"\n".join(sealed), env=env, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"".join(o + b"\n" for o in opened))
        # The ciphertexts, with CR LF line ends among them, and lines that are
        # not Base64 at all (whose results hold any byte), in the escaped
        # form; enc --escape reads the ciphertexts' results back to them.
        # Once or twice per cipher: the threads' order is checked above.
        if jobs not in ([], ["-j", "3"]):
            return
        garbage = [line for line in lines if b"\0" not in line][:200]
        inputs = sealed + garbage
        opened = [self.lib.text("dec", cipher, text, PASS, iv) for text in inputs]
        result = run(["dec", "--escape", *args], stdin=join(inputs, rng), env=env, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"".join(escaped(o) + b"\n" for o in opened))
        if not jobs:  # once per cipher: the threads are the decryption's concern
            back = b"".join(result.stdout.splitlines(keepends=True)[:len(sealed)])
            result = run(["enc", "--escape", *args], stdin=back, env=env, timeout=120)
            self.assertEqual(result.stdout, b"".join(s + b"\n" for s in sealed), result.stderr)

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


class RowsKept(unittest.TestCase):
    """A decrypted text that holds a line end never reaches a pipe or a file
    as a raw line break: the run stops at it, naming its line, after the
    complete lines before it; --escape keeps every result on its line."""

    @classmethod
    def setUpClass(cls):
        cls.lib = Library()

    def sealed(self, plain):
        return self.lib.text("enc", "aes", plain, PASS)

    def dec(self, args, stdin, to_file):
        env = {"ZK_PASS": PASS.decode()}
        command = ["dec", "-c", "aes", "-p", "env:ZK_PASS", *args]
        if not to_file:
            return run(command, stdin=stdin, env=env, timeout=60)
        with tempfile.TemporaryFile() as out:
            result = subprocess.run([CLI, *command], input=stdin, stdout=out,
                                    stderr=subprocess.PIPE, env=child_env(env), timeout=60,
                                    start_new_session=True)
            out.seek(0)
            result.stdout = out.read()
            return result

    def test_a_line_end_inside_a_result_stops_the_run_at_its_line(self):
        # The middle text's plaintext, the line end that follows its
        # ciphertext, and the line the run stops at (0: it does not).
        cases = (
            (b"a\nb", b"\n", 2),
            (b"\nleading", b"\n", 2),
            (b"trailing\r", b"\n", 2),
            (b"in\rside", b"\r\n", 2),
            (b"in\rside", b"\n", 0),  # a CR inside, in a line ended by LF alone
            (b"a\r\nb", b"\n", 2),
            (b"back\\slash", b"\n", 0),
        )
        for plain, end, stops in cases:
            stdin = (self.sealed(b"first") + b"\n" + self.sealed(plain) + end +
                     self.sealed(b"third") + b"\n")
            for to_file in (False, True):
                with self.subTest(plain=plain, end=end, to_file=to_file):
                    result = self.dec([], stdin, to_file)
                    if stops:
                        self.assertEqual((result.returncode, result.stdout), (1, b"first\n"))
                        self.assertIn(b"zelkcrypt: line %d: the decrypted text holds a line break"
                                      % stops, result.stderr)
                        self.assertIn(b"--escape", result.stderr)
                    else:
                        self.assertEqual((result.returncode, result.stdout),
                                         (0, b"first\n" + plain + b"\nthird\n"), result.stderr)
                    # --escape: one line each, read back by enc --escape.
                    result = self.dec(["--escape"], stdin, to_file)
                    self.assertEqual((result.returncode, result.stdout),
                                     (0, b"first\n" + escaped(plain) + b"\nthird\n"),
                                     result.stderr)
                    back = run(["enc", "-c", "aes", "-p", "pass:" + PASS.decode(), "--escape"],
                               stdin=result.stdout, timeout=60)
                    self.assertEqual(back.stdout, b"".join(
                        self.sealed(p) + b"\n" for p in (b"first", plain, b"third")))

    def test_the_line_number_counts_across_blocks_and_threads(self):
        # Far beyond one block of input, on several threads: the number is
        # the line's in the whole input, and every line before it is written.
        lines = [b"line %d" % i for i in range(120000)]
        lines[100000] = b"broken\nline"
        stdin = b"".join(self.sealed(line) + b"\n" for line in lines)
        result = self.dec(["-j", "4"], stdin, False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"line 100001: ", result.stderr)
        self.assertEqual(result.stdout, b"".join(line + b"\n" for line in lines[:100000]))

    def test_escaped_input_that_is_not_the_form_is_refused_at_its_line(self):
        cases = (
            (b"ok\\x4", 2),   # a \x with one digit
            (b"ok\\q", 2),
            (b"end\\", 2),
            (b"\\x41\\x42\\\\", 0),
        )
        for second, stops in cases:
            with self.subTest(second=second):
                result = run(["enc", "-c", "des", "-p", "pass:x", "--escape"],
                             stdin=b"first\n" + second + b"\nthird\n", timeout=60)
                first = self.lib.text("enc", "des", b"first", b"x") + b"\n"
                if stops:
                    self.assertEqual((result.returncode, result.stdout), (1, first))
                    self.assertIn(b"line %d: with --escape a backslash starts" % stops,
                                  result.stderr)
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout.splitlines()[1],
                                     self.lib.text("enc", "des", b"AB\\", b"x"))

    def test_a_single_text_keeps_its_bytes(self):
        sealed = self.sealed(b"a\nb\r")
        result = run(["dec", "-c", "aes", "-p", "pass:" + PASS.decode(), sealed.decode()])
        self.assertEqual((result.returncode, result.stdout), (0, b"a\nb\r\n"), result.stderr)


class Base64Note(unittest.TestCase):
    """Text to decrypt that is not clean Base64 decrypts by the format's
    lenient rule, unchanged, with one note on standard error."""

    def test_the_note_and_the_bytes(self):
        lib = Library()
        clean = lib.text("enc", "aes", b"Hello, world", PASS)
        padded = lib.text("enc", "aes", b"Hello", PASS)  # ends in '='
        note = b"not clean Base64"
        # (operand or stdin lines, what the note says, or None for no note)
        cases = (
            ([clean], None),
            ([b" " + clean], b"the text is " + note),
            ([clean[:8] + b"\n" + clean[8:]], b"the text is " + note),
            ([clean[:-1]], b"the text is " + note),
            ([clean + b"\t"], b"the text is " + note),
            ([clean[:5] + b"-" + clean[6:]], b"the text is " + note),
            ([padded], None),
            ([padded + padded], b"the text is " + note),  # two texts run together
            ([b"=" + clean[1:]], b"the text is " + note),
        )
        for texts, said in cases:
            with self.subTest(texts=texts):
                result = run(["dec", "-c", "aes", "-p", "pass:" + PASS.decode(), "--raw",
                              texts[0].decode()])
                self.assertEqual(result.stdout, lib.text("dec", "aes", texts[0], PASS) + b"\n")
                if said:
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assertIn(said, result.stderr)
                else:
                    self.assertEqual(result.stderr, b"")
        # Line mode: one note for the run, with the count of lines.
        lines = [clean, b" " + clean, clean, clean + b" ", b"  " + clean]
        result = run(["dec", "-c", "aes", "-p", "pass:" + PASS.decode(), "--escape"],
                     stdin=b"\n".join(lines) + b"\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"".join(
            escaped(lib.text("dec", "aes", line, PASS)) + b"\n" for line in lines))
        self.assertEqual(result.stderr.count(b"note"), 1, result.stderr)
        self.assertIn(b"3 lines are " + note, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
