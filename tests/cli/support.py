"""Running the zelkcrypt command under test, and the library it must agree
with, loaded through ctypes."""
import ctypes
import fcntl
import os
import pty
import select
import struct
import subprocess
import tempfile
import termios
import unittest

CLI = os.environ["ZELKCRYPT_CLI"]
LIB = os.environ["ZELKCRYPT_LIB"]


def child_env(extra=None):
    """The environment of a command under test. Under the sanitizers this
    process preloads their run time to load the library; the command is
    linked with it and must not have it preloaded twice."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    if "ZELKCRYPT_CHILD_ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] = env["ZELKCRYPT_CHILD_ASAN_OPTIONS"]
    env.update(extra or {})
    return env


def run(args, stdin=b"", env=None, **kwargs):
    """Runs the command in a new session, so it has no terminal to prompt on
    even when the tests are started from one."""
    return subprocess.run([CLI, *args], input=stdin, capture_output=True,
                          env=child_env(env), start_new_session=True, **kwargs)


class Library:
    """The exports, called directly: the answers the command must print."""

    def __init__(self):
        self.lib = ctypes.CDLL(LIB)
        for name in ("blowfish", "des", "des3", "aes"):
            for direction in ("enc", "dec"):
                self._declare(name + direction + "str", [ctypes.c_char_p] * 2, ctypes.c_char_p)
        for direction in ("enc", "dec"):
            self._declare("blowfish" + direction + "striv",
                          [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32], ctypes.c_char_p)
            self._declare("blowfish" + direction + "file", [ctypes.c_char_p] * 3, ctypes.c_ubyte)

    def _declare(self, name, argtypes, restype):
        function = getattr(self.lib, name)
        function.argtypes = argtypes
        function.restype = restype

    def text(self, direction, cipher, text, passphrase, iv=None):
        if iv is not None:
            return getattr(self.lib, "blowfish" + direction + "striv")(text, passphrase, iv)
        return getattr(self.lib, cipher + direction + "str")(text, passphrase)

    def file(self, direction, source, dest, passphrase):
        return getattr(self.lib, "blowfish" + direction + "file")(
            os.fsencode(source), os.fsencode(dest), passphrase)


class Terminal:
    """A pseudo-terminal. run() makes it the command's controlling terminal
    (for the prompt) or only its standard error (for the progress bar), and
    records everything the command shows on it."""

    def __init__(self, columns=0):
        self.master, self.slave = pty.openpty()
        if columns:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        self.shown = b""

    def close(self):
        os.close(self.master)
        os.close(self.slave)

    def _read(self, until=None):
        while until is None or until not in self.shown:
            ready, _, _ = select.select([self.master], [], [], 20)
            if not ready:
                raise AssertionError("the command showed nothing more; so far: %r" % self.shown)
            try:
                data = os.read(self.master, 4096)
            except OSError:  # EIO: nothing has the terminal open any more
                return
            if not data:
                return
            self.shown += data

    def run(self, args, answers=(), controlling=True, stdin=b"", command=None, cwd=None, env=None):
        """Runs the command with |args|, or |command| (a whole argument list)
        instead, typing each answer once its prompt has been shown."""
        name = os.ttyname(self.slave)

        def attach():
            os.setsid()
            os.close(os.open(name, os.O_RDWR))  # the first open makes it controlling

        proc = subprocess.Popen(command or [CLI, *args], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE,
                                stderr=self.slave if not controlling else subprocess.PIPE,
                                env=child_env(env), cwd=cwd,
                                preexec_fn=attach if controlling else os.setsid)
        for prompt, answer in answers:
            self._read(until=prompt)
            # Ctrl-D is typed on its own: it ends the input, no Enter after it.
            os.write(self.master, answer if answer.endswith(b"\x04") else answer + b"\n")
        out, err = proc.communicate(stdin) if controlling else self._drain(proc, stdin)
        return proc.returncode, out, err

    def _drain(self, proc, stdin):
        proc.stdin.write(stdin)
        proc.stdin.close()
        self.watch(proc)
        out = proc.stdout.read()
        proc.stdout.close()
        return out, b""

    def watch(self, proc):
        """Waits for |proc|, recording what it shows meanwhile: the bar must
        be read while the command runs, or a full terminal buffer would
        stall it. Returns its status."""
        while proc.poll() is None:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                self.shown += os.read(self.master, 4096)
        ready, _, _ = select.select([self.master], [], [], 0)
        while ready:
            self.shown += os.read(self.master, 4096)
            ready, _, _ = select.select([self.master], [], [], 0)
        return proc.returncode


class Fixture(unittest.TestCase):
    """A test with the library loaded and a fresh folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.lib = Library()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name, content=None):
        path = os.path.join(self.dir, name)
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
        return path

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def expect(self, result, stdout, status=0):
        self.assertEqual((result.returncode, result.stdout), (status, stdout), result.stderr)
