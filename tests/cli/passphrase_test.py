"""The passphrase reader, as a table: every source against every kind of
content that matters (CR LF, no line end, empty, a zero byte, over the 64 KiB
limit), with the exit status, the message and the key that was used."""
import os
import unittest

from support import Fixture, Library, Terminal, run

LIMIT = 64 * 1024
TEXT = b"text"

# content: what the source delivers. key: the passphrase the command must
# use, or None when it must refuse; then message says why.
CONTENTS = (
    ("crlf", b"secret\r\nsecond line\n", b"secret", ""),
    ("lf", b"secret\nsecond line\n", b"secret", ""),
    ("no line end", b"secret", b"secret", ""),
    ("cr inside", b"se\rcret\n", b"se\rcret", ""),
    ("limit exactly, crlf", b"k" * LIMIT + b"\r\n", b"k" * LIMIT, ""),
    ("limit exactly, no line end", b"k" * LIMIT, b"k" * LIMIT, ""),
    ("over the limit", b"k" * (LIMIT + 1) + b"\n", None, "longer than 64 KiB"),
    ("far over the limit, no line end", b"k" * (4 * LIMIT), None, "longer than 64 KiB"),
    ("zero byte", b"sec\0ret\n", None, "zero byte"),
    ("empty", b"", None, "empty"),
    ("empty line", b"\r\n", None, "empty"),
)


class Sources(Fixture):
    def file_with(self, content, name="pass"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    # Each source: the arguments and run() keywords that deliver |content|,
    # or None where the source cannot carry it.
    def via_file(self, content):
        return ["-p", "file:" + self.file_with(content)], {}

    def via_fd(self, content):
        fd = os.open(self.file_with(content), os.O_RDONLY)
        self.addCleanup(os.close, fd)
        return ["-p", "fd:%d" % fd], {"pass_fds": (fd,)}

    def via_stdin(self, content):
        return ["-p", "stdin"], {"stdin": content}

    # A value in the environment or on the command line holds no zero byte,
    # and the system takes at most 128 KiB of it.
    def via_env(self, content):
        if b"\0" in content or len(content) > 100000:
            return None
        return ["-p", "env:ZK_PASS"], {"env": {"ZK_PASS": os.fsdecode(content)}}

    def via_pass(self, content):
        if b"\0" in content or len(content) > 100000:
            return None
        return ["-p", b"pass:" + content], {}

    def test_every_source_and_content(self):
        sources = (("file", self.via_file), ("fd", self.via_fd), ("stdin", self.via_stdin),
                   ("env", self.via_env), ("pass", self.via_pass))
        for source, deliver in sources:
            for name, content, key, message in CONTENTS:
                delivered = deliver(content)
                if delivered is None:
                    continue
                args, extra = delivered
                with self.subTest(source=source, content=name):
                    result = run(["enc", "-c", "aes", *args, TEXT], **extra)
                    if key is None:
                        self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
                        self.assertIn(message.encode(), result.stderr)
                        self.assertNotIn(b"secret", result.stderr)
                    else:
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(result.stdout, self.lib.text("enc", "aes", TEXT, key) + b"\n")

    def test_an_endless_source_ends_with_an_error(self):
        for source, message in (("file:/dev/zero", "zero byte"),):
            with self.subTest(source=source):
                result = run(["enc", "-c", "aes", "-p", source, TEXT], timeout=20)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message.encode(), result.stderr)
        # A source of endless text without a line end: the reader stops at the limit.
        endless = self.file_with(b"k" * (1 << 20))
        result = run(["dec", "-c", "aes", "-p", "file:" + endless, "AAAA"], timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertIn(endless.encode(), result.stderr)
        self.assertIn(b"longer than 64 KiB", result.stderr)

    def test_empty_passphrase(self):
        empty = self.file_with(b"\n")
        sealed = self.lib.text("enc", "blowfish", TEXT, b"")
        cases = (
            # command, extra arguments, status, stdout, message on stderr
            ("enc", [], 1, b"", b"--empty-passphrase"),
            ("enc", ["--empty-passphrase"], 0, sealed + b"\n", b""),
            ("dec", [], 0, TEXT + b"\n", b"warning: the passphrase is empty"),
        )
        for command, extra, status, out, message in cases:
            with self.subTest(command=command, extra=extra):
                operand = TEXT if command == "enc" else sealed
                result = run([command, "-c", "blowfish", "-p", "file:" + empty, *extra, operand])
                self.assertEqual((result.returncode, result.stdout), (status, out), result.stderr)
                self.assertIn(message, result.stderr)
        plain = self.file_with(b"file bytes", "plain")
        dest = os.path.join(self.dir, "sealed")
        result = run(["encfile", "-p", "file:" + empty, plain, dest])
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(dest))
        self.assertEqual(run(["encfile", "--empty-passphrase", "-p", "file:" + empty, plain, dest]).returncode, 0)
        self.assertEqual(self.lib.file("dec", dest, dest + ".back", b""), 1)
        with open(dest + ".back", "rb") as f:
            self.assertEqual(f.read(), b"file bytes")


class Prompt(unittest.TestCase):
    """The prompt through a pseudo-terminal: what the user types, and how the
    command ends."""

    @classmethod
    def setUpClass(cls):
        cls.lib = Library()

    def test_prompt_cases(self):
        eof = b"\x04"  # Ctrl-D
        cases = (
            # command, answers typed, status, key used (None: nothing written), message
            ("enc", [(b"Passphrase: ", b"typed"), (b"again: ", b"typed")], 0, b"typed", b""),
            ("enc", [(b"Passphrase: ", eof)], 1, None, b"input ended at the prompt"),
            ("enc", [(b"Passphrase: ", b"typed"), (b"again: ", eof)], 1, None, b"input ended"),
            ("dec", [(b"Passphrase: ", eof)], 1, None, b"input ended at the prompt"),
            ("enc", [(b"Passphrase: ", b""), (b"again: ", b"")], 1, None, b"empty"),
            ("dec", [(b"Passphrase: ", b"")], 0, b"", b"warning: the passphrase is empty"),
        )
        for command, answers, status, key, message in cases:
            with self.subTest(command=command, answers=answers):
                terminal = Terminal()
                self.addCleanup(terminal.close)
                operand = TEXT if command == "enc" else self.lib.text("enc", "des", TEXT, key or b"")
                code, out, err = terminal.run([command, "-c", "des", operand], answers)
                self.assertEqual(code, status, err)
                self.assertIn(message, err)
                if key is None:
                    self.assertEqual(out, b"")
                else:
                    self.assertEqual(out, self.lib.text(command, "des", operand, key) + b"\n")
                self.assertNotIn(b"typed", terminal.shown)


if __name__ == "__main__":
    unittest.main(verbosity=2)
