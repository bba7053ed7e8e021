"""What the command shows on a terminal: the progress bar in terminals of
80 and 50 columns (never wrapped, its line ended or cleared however the job
ends), and decrypted text escaped by the locale's character set."""
import fcntl
import os
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import unittest

from support import CLI, Fixture, Library, Terminal, child_env
from manners_test import run_with_terminal

PASS = b"my passphrase"


def screen(shown, columns):
    """The lines a terminal of |columns| shows for |shown| (CR back to the
    first column, LF to the next line), and whether any character was
    written into the last column or beyond, where a line wraps."""
    lines, line, column, wrapped = [], bytearray(), 0, False
    for byte in shown:
        if byte == 0x0D:
            column = 0
        elif byte == 0x0A:
            lines.append(bytes(line))
            line, column = bytearray(), 0
        else:
            if column >= columns - 1:
                wrapped = True
            line[column:column + 1] = bytes([byte])
            column += 1
    lines.append(bytes(line))
    return lines, wrapped


class ProgressBar(Fixture):
    def setUp(self):
        super().setUp()
        # Enough chunks for many redraws, each with its own share.
        self.src = self.path("plain", bytes(i % 253 for i in range(3 << 20)))

    def test_the_bar_fits_the_terminal_and_its_line_is_ended(self):
        for columns in (80, 50):
            with self.subTest(columns=columns):
                terminal = Terminal(columns)
                self.addCleanup(terminal.close)
                dst = self.path("sealed%d" % columns)
                status, _, _ = terminal.run(["encfile", "-p", "pass:x", self.src, dst],
                                            controlling=False)
                self.assertEqual(status, 0)
                lines, wrapped = screen(terminal.shown, columns)
                self.assertFalse(wrapped, terminal.shown)
                self.assertGreater(terminal.shown.count(b"\r"), 10)
                # One line, ended: the bar at 100%, then the cursor on a new line.
                self.assertEqual(len(lines), 2, lines)
                self.assertIn(b"100%", lines[0])
                self.assertEqual(lines[1], b"")
                if columns == 80:
                    self.assertRegex(lines[0], rb"^encrypting \[#+\] 100%  3\.0 of 3\.0 MiB  .* left")

    def test_no_bar_over_plaintext_shown_on_the_terminal(self):
        # decfile SRC - with standard output on the terminal too: the lines
        # come out whole, with no bar drawn among them.
        text = b"".join(b"line %d of the plaintext\n" % i for i in range(100000))
        sealed = self.path("sealed")
        subprocess.run([CLI, "encfile", "-p", "pass:x", self.path("text", text), sealed],
                       env=child_env(), check=True, timeout=60)
        terminal = Terminal(80)
        self.addCleanup(terminal.close)
        proc = subprocess.Popen([CLI, "decfile", "-p", "pass:x", sealed, "-"],
                                stdin=subprocess.DEVNULL, stdout=terminal.slave,
                                stderr=terminal.slave, env=child_env(), start_new_session=True)
        self.assertEqual(terminal.watch(proc), 0)
        self.assertEqual(terminal.shown, text.replace(b"\n", b"\r\n"))

    def test_the_bar_follows_a_resize(self):
        # The job waits on a full pipe with its bar drawn for 80 columns; the
        # terminal becomes 40 wide (the signal a terminal sends its
        # foreground job, sent here by hand), and the job goes on.
        terminal = Terminal(80)
        self.addCleanup(terminal.close)
        read_end, write_end = os.pipe()
        proc = subprocess.Popen([CLI, "encfile", "-p", "pass:x", self.src, "-"],
                                stdin=subprocess.DEVNULL, stdout=write_end,
                                stderr=terminal.slave, env=child_env(), start_new_session=True)
        os.close(write_end)
        terminal._read(until=b" left")
        first = terminal.shown.split(b"\r")[1]
        self.assertGreater(len(first), 40)
        fcntl.ioctl(terminal.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 40, 0, 0))
        proc.send_signal(signal.SIGWINCH)
        # The ciphertext and the bar are read as they come: either could stall the job.
        while True:
            ready, _, _ = select.select([read_end, terminal.master], [], [])
            if terminal.master in ready:
                terminal.shown += os.read(terminal.master, 4096)
            if read_end in ready and not os.read(read_end, 1 << 16):
                break
        os.close(read_end)
        self.assertEqual(terminal.watch(proc), 0)
        last = screen(terminal.shown.rsplit(b"\r", 2)[-2], 40)
        self.assertFalse(last[1], terminal.shown[-200:])
        self.assertIn(b"100%", last[0][0])

    def test_a_failed_job_clears_the_bar_before_its_message(self):
        for columns in (80, 50):
            with self.subTest(columns=columns), open("/dev/full", "wb") as full:
                terminal = Terminal(columns)
                self.addCleanup(terminal.close)
                sealed = self.path("sealed", b"")
                subprocess.run([CLI, "encfile", "-f", "-p", "pass:x", self.src, sealed],
                               env=child_env(), check=True, timeout=60)
                proc = subprocess.Popen([CLI, "decfile", "-p", "pass:x", sealed, "-"],
                                        stdin=subprocess.DEVNULL, stdout=full,
                                        stderr=terminal.slave, env=child_env(),
                                        start_new_session=True)
                status = terminal.watch(proc)
                self.assertEqual(status, 1)
                before, _, message = terminal.shown.partition(b"zelkcrypt: ")
                self.assertIn(b"No space left on device", message)
                lines, wrapped = screen(before, columns)
                self.assertFalse(wrapped, before)
                # The message starts on a line of its own: the bar's is blank.
                self.assertEqual(lines[-1].strip(b" "), b"", before)

    def test_an_interrupt_or_a_reader_gone_ends_the_bar_line(self):
        # The job stops on a full pipe that nobody reads, with its bar drawn;
        # then Ctrl-C, Ctrl-\ (its core dump kept, no core file written), or
        # the reader closes the pipe (decfile SRC - | head).
        no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for ending, status in ((signal.SIGINT, 128 + signal.SIGINT),
                               (signal.SIGQUIT, -signal.SIGQUIT), (None, -signal.SIGPIPE)):
            with self.subTest(ending=ending):
                terminal = Terminal(50)
                self.addCleanup(terminal.close)
                read_end, write_end = os.pipe()
                proc = subprocess.Popen([CLI, "encfile", "-p", "pass:x", self.src, "-"],
                                        stdin=subprocess.DEVNULL, stdout=write_end,
                                        stderr=terminal.slave, env=child_env(),
                                        start_new_session=True, preexec_fn=no_core)
                os.close(write_end)
                terminal._read(until=b"] ")
                if ending:
                    proc.send_signal(ending)
                    self.assertEqual(terminal.watch(proc), status)
                    os.close(read_end)
                else:
                    os.close(read_end)
                    self.assertEqual(terminal.watch(proc), status)
                self.assertTrue(terminal.shown.endswith(b"\r\n"), terminal.shown)
                self.assertFalse(screen(terminal.shown, 50)[1], terminal.shown)


class LocaleEscaping(unittest.TestCase):
    """Decrypted text on a terminal is read in the locale's character set:
    what is a control or rearranges the line there is escaped."""

    @classmethod
    def setUpClass(cls):
        cls.lib = Library()
        # A Latin-1 locale of our own (from the locales package's sources), as
        # a system may not have one built.
        cls.locales = tempfile.mkdtemp()
        subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                        os.path.join(cls.locales, "en_US.ISO-8859-1")], capture_output=True,
                       timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales)

    def test_escaping_follows_the_character_set(self):
        self.assertTrue(os.path.isdir(os.path.join(self.locales, "en_US.ISO-8859-1")),
                        "localedef could not build en_US.ISO-8859-1 (Debian package locales)")
        utf8 = {"LC_ALL": "C.UTF-8"}
        posix = {"LC_ALL": "POSIX"}
        latin1 = {"LC_ALL": "en_US.ISO-8859-1", "LOCPATH": self.locales}
        cases = (
            # plaintext, locale, as the terminal shows it
            (b"caf\xc3\xa9", utf8, b"caf\xc3\xa9"),
            (b"caf\xc3\xa9", posix, b"caf\\xc3\\xa9"),
            (b"caf\xc3\xa9", latin1, b"caf\xc3\xa9"),  # two Latin-1 letters
            (b"caf\xe9", utf8, b"caf\\xe9"),
            (b"caf\xe9", latin1, b"caf\xe9"),
            (b"\xc3\x9b", utf8, b"\xc3\x9b"),  # U+00DB
            (b"\xc3\x9b", latin1, b"\xc3\\x9b"),  # 0x9B: the C1 control CSI
            (b"\xc2\x85 next line", utf8, b"\\xc2\\x85 next line"),
            (b"abc\xe2\x80\xaeevil", utf8, b"abc\\xe2\\x80\\xaeevil"),  # right-to-left override
            (b"isolate \xe2\x81\xa7x", utf8, b"isolate \\xe2\\x81\\xa7x"),
            (b"one\xe2\x80\xa8two\xe2\x80\xa9", utf8, b"one\\xe2\\x80\\xa8two\\xe2\\x80\\xa9"),
            (b"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", utf8, b"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"),
        )
        for plain, env, shown in cases:
            with self.subTest(plain=plain, env=env):
                sealed = self.lib.text("enc", "aes", plain, PASS)
                status, on_tty, _, err = run_with_terminal(
                    ["dec", "-c", "aes", "-p", "pass:" + PASS.decode(), sealed], stdout_tty=True,
                    env=env)
                self.assertEqual(status, 0, err)
                self.assertEqual(on_tty, shown + b"\r\n")
                self.assertEqual(b"--raw" in err, shown != plain, err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
