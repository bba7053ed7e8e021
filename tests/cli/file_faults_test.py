"""encfile and decfile under faults, through the command: an existing
destination, the same file, standard streams, terminals, FIFOs, signals,
and the docs' migration pipeline. Every case runs under a time limit."""
import os
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

import doc_snippets
import support
from support import CLI, child_env, run

LIMIT = 60  # seconds for any one command
PASS = b"pw"


def zk(args, **kwargs):
    return run(args, timeout=LIMIT, **kwargs)


def wait_for_output_file(test, proc, folder, known):
    """Waits until the running command has a file open in |folder| other
    than those named in |known|: its temporary file, named or not."""
    prefix = os.path.realpath(folder) + "/"
    deadline = time.monotonic() + LIMIT
    while True:
        test.assertIsNone(proc.poll(), "the command ended before it was stopped")
        test.assertLess(time.monotonic(), deadline)
        try:
            targets = [os.readlink(f"/proc/{proc.pid}/fd/{fd}")
                       for fd in os.listdir(f"/proc/{proc.pid}/fd")]
        except FileNotFoundError:
            targets = []
        if any(t.startswith(prefix) and t[len(prefix):] not in known for t in targets):
            return
        time.sleep(0.01)


def start_slow(test, args, cwd=None):
    """Starts the command reading from a pipe that has sent 100,000 bytes
    and keeps it waiting for more."""
    proc = subprocess.Popen([CLI, *args], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=child_env(), cwd=cwd,
                            start_new_session=True)
    test.addCleanup(lambda: proc.poll() is None and proc.kill())
    test.addCleanup(proc.stderr.close)
    proc.stdin.write(bytes(100000))
    proc.stdin.flush()
    return proc


class Fixture(support.Fixture):
    def sealed(self, plain):
        self.path("ref-plain", plain)
        self.assertEqual(self.lib.file("enc", self.path("ref-plain"), self.path("ref-enc"), PASS), 1)
        data = self.read("ref-enc")
        os.remove(self.path("ref-plain"))
        os.remove(self.path("ref-enc"))
        return data


class Destinations(Fixture):
    def test_fault_cases(self):
        plain = bytes(range(256)) * 100
        src = self.path("src", plain)
        self.path("old", b"OLD")
        os.link(src, self.path("hard"))
        os.symlink(src, self.path("soft"))
        os.mkfifo(self.path("fifo"))
        os.mkdir(self.path("sub"))
        os.mkfifo(self.path("fifo-src"))
        cases = (
            # (what, arguments, exit status, message part)
            ("existing file, no --force", ["src", "old"], 1, "old: the file exists; give --force (-f)"),
            ("same path", ["src", "src"], 1, "source and destination are the same file"),
            ("same path, --force", ["-f", "src", "src"], 1, "source and destination are the same file"),
            ("hard link", ["-f", "src", "hard"], 1, "source and destination are the same file"),
            ("symbolic link", ["-f", "src", "soft"], 1, "source and destination are the same file"),
            ("'..' path", ["-f", "src", "sub/../src"], 1, "source and destination are the same file"),
            ("FIFO without a reader", ["src", "fifo"], 1, "fifo: a FIFO that no program is reading"),
            ("FIFO as source", ["fifo-src", "new"], 1, "fifo-src: not a regular file"),
            ("/dev/zero as source", ["/dev/zero", "new"], 1, "/dev/zero: not a regular file"),
            ("/proc file as source", ["/proc/self/status", "new"], 1, "changed size while it was read"),
            ("folder as destination", ["src", "sub"], 1, "sub: Is a directory"),
        )
        before = sorted(os.listdir(self.dir))
        for what, args, status, message in cases:
            with self.subTest(what):
                args = [a if a.startswith("-") or a.startswith("/") else self.path(a) for a in args]
                result = zk(["encfile", "-p", "pass:pw", *args], cwd=self.dir)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message.encode(), result.stderr)
                self.assertEqual(self.read("src"), plain)
                self.assertEqual(self.read("old"), b"OLD")
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_fifo_with_a_reader_and_devices_are_written_in_place(self):
        plain = os.urandom(3 * 8192 + 1)
        self.path("src", plain)
        os.mkfifo(self.path("fifo"))
        with open(self.path("out"), "wb") as out:
            reader = subprocess.Popen(["cat", self.path("fifo")], stdout=out)
            try:
                # The reader opens the FIFO a moment later; until then the
                # command may fail at once, and is retried.
                deadline = time.monotonic() + LIMIT
                while True:
                    result = zk(["encfile", "-p", "pass:pw", self.path("src"), self.path("fifo")])
                    if result.returncode == 0 or time.monotonic() > deadline:
                        break
                    self.assertIn(b"no program is reading", result.stderr)
                    time.sleep(0.05)
            finally:
                self.assertEqual(reader.wait(timeout=LIMIT), 0)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("out"), self.sealed(plain))
        self.assertEqual(zk(["encfile", "-p", "pass:pw", self.path("src"), "/dev/null"]).returncode, 0)

    def test_force_replaces_and_keeps_the_mode(self):
        plain = b"new contents" * 1000
        self.path("src", plain)
        self.path("old", b"OLD")
        os.chmod(self.path("old"), 0o640)
        result = zk(["encfile", "--force", "-p", "pass:pw", self.path("src"), self.path("old")])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("old"), self.sealed(plain))
        self.assertEqual(os.stat(self.path("old")).st_mode & 0o777, 0o640)
        self.assertEqual(zk(["decfile", "-p", "pass:pw", self.path("old"), "/dev/null"]).returncode, 0)

    def test_decrypted_file_is_as_private_as_the_ciphertext(self):
        self.path("src", b"secret plaintext")
        os.chmod(self.path("src"), 0o600)
        self.assertEqual(zk(["encfile", "-p", "pass:pw", self.path("src"), self.path("enc")]).returncode, 0)
        self.assertEqual(zk(["decfile", "-p", "pass:pw", self.path("enc"), self.path("dec")]).returncode, 0)
        self.assertEqual(os.stat(self.path("dec")).st_mode & 0o777, 0o600)


class StandardStreams(Fixture):
    def test_dash_streams_give_the_file_output(self):
        for size in (0, 7, 8192, 3 * 8192 + 5):
            with self.subTest(size=size):
                plain = os.urandom(size)
                sealed = self.sealed(plain)
                result = zk(["encfile", "-p", "pass:pw", "-", "-"], stdin=plain)
                self.assertEqual((result.returncode, result.stdout), (0, sealed), result.stderr)
                result = zk(["decfile", "-p", "pass:pw", "-", "-"], stdin=sealed)
                self.assertEqual((result.returncode, result.stdout), (0, plain), result.stderr)
                result = zk(["encfile", "-f", "-p", "pass:pw", "-", self.path("out")], stdin=plain)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.read("out"), sealed)
                self.path("in", plain)
                self.assertEqual(zk(["encfile", "-p", "pass:pw", self.path("in"), "-"]).stdout, sealed)

    def test_a_long_stream_runs_in_flat_memory(self):
        if "ZELKCRYPT_CHILD_ASAN_OPTIONS" in os.environ:
            self.skipTest("the sanitizers' own memory hides the command's")
        size = 256 << 20
        proc = subprocess.Popen([CLI, "encfile", "-p", "pass:pw", "-", "-"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, env=child_env(), start_new_session=True)
        chunk = bytes(1 << 20)
        for _ in range(size >> 20):
            proc.stdin.write(chunk)
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=LIMIT), 0)
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        self.assertLess(peak_kib, 32 * 1024)

    def test_ciphertext_is_not_written_to_a_terminal(self):
        import pty
        master, slave = pty.openpty()
        try:
            proc = subprocess.run([CLI, "encfile", "-p", "pass:pw", "-", "-"], input=b"x" * 100,
                                  stdout=slave, stderr=subprocess.PIPE, env=child_env(),
                                  timeout=LIMIT, start_new_session=True)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"terminal", proc.stderr)

    def test_standard_streams_onto_the_source_or_closed_are_refused(self):
        plain = os.urandom(100000)
        sealed = self.sealed(plain)
        shell = '"$0" "$@" '
        cases = (
            # (what, redirection, source, destination, direction, source bytes, message)
            ("stdout appends to the source", '>> "$F"', "F", "-", "encfile", plain,
             "standard output: source and destination are the same file"),
            ("stdin and stdout one read-write file", '< "$F" 1<> "$F"', "-", "-", "decfile", sealed,
             "standard output: source and destination are the same file"),
            ("stdin and stdout one appended file", '< "$F" >> "$F"', "-", "-", "encfile", plain,
             "standard output: source and destination are the same file"),
            ("closed standard input", "<&-", "-", "out", "encfile", plain,
             "standard input: Bad file descriptor"),
            ("closed standard output", ">&-", "F", "-", "encfile", plain,
             "standard output: Bad file descriptor"),
        )
        for what, redirection, source, dest, command, data, message in cases:
            with self.subTest(what):
                src = self.path("src", data)
                args = [command, "-p", "env:ZK", src if source == "F" else "-",
                        dest if dest == "-" else self.path(dest)]
                result = subprocess.run(["bash", "-c", shell + redirection, CLI, *args],
                                        capture_output=True, timeout=LIMIT, cwd=self.dir,
                                        env=child_env({"F": src, "ZK": "pw"}),
                                        start_new_session=True)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message.encode(), result.stderr)
                self.assertEqual(self.read("src"), data)
                self.assertEqual(os.listdir(self.dir), ["src"])

    def test_stdin_cannot_be_both_passphrase_and_source(self):
        result = zk(["encfile", "-p", "stdin", "-", self.path("out")])
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"source cannot be '-'", result.stderr)


def zk_redirected(args, redirections, stdin=b"", env=None, cwd=None):
    """The command with the shell's |redirections| applied to it, as a user
    would write them: "3<&0", "<&-"."""
    script = 'exec "$0" "$@" ' + redirections
    return subprocess.run(["bash", "-c", script, CLI, *args], input=stdin, capture_output=True,
                          env=child_env(env), cwd=cwd, start_new_session=True, timeout=LIMIT)


class SharedStreams(Fixture):
    """One open file never has two readers: a passphrase source that is the
    data's standard input, in any spelling, is refused before either is read;
    and a closed standard stream is named as such."""

    def test_fault_cases(self):
        data = os.urandom(100000)
        self.path("old", b"OLD")
        self.path("pass", PASS + b"\n")
        old = self.path("old")
        shared = "reads the same file as standard input"
        spellings = (("stdin", ""), ("fd:0", ""), ("fd:3", "3<&0"), ("file:/dev/stdin", ""),
                     ("file:/proc/self/fd/0", ""))
        cases = []
        for source, redirect in spellings:
            for verb in ("encfile", "decfile"):
                for dest in ("-", old, self.path("new")):
                    cases.append((verb + " -p " + source, [verb, "-f", "-p", source, "-", dest],
                                  redirect, PASS + b"\n" + data, 2, "source cannot be '-'"))
            for verb in ("enc", "dec"):
                cases.append((verb + " -p " + source, [verb, "-c", "aes", "-p", source], redirect,
                              PASS + b"\n" + b"line\n" * 1000, 2, "give the TEXT as an argument"))
        # Standard input named by a path, a regular file there: the
        # passphrase line would be encrypted with the data.
        self.path("mixed", PASS + b"\n" + data)
        for named in ("/dev/stdin", "/proc/self/fd/0"):
            for source in ("stdin", "fd:0"):
                cases.append((f"{named} as source, -p {source}",
                              ["encfile", "-f", "-p", source, named, old],
                              "< " + self.path("mixed"), b"", 2, "source cannot be '-'"))
        # The same file, opened again: still one file read twice over.
        cases.append(("file: of the source file", ["encfile", "-f", "-p", "file:" + self.path("pass"),
                                                     "-", old], "< " + self.path("pass"), b"", 2,
                      "source cannot be '-'"))
        env = {"ZK": "pw"}
        cases += [
            ("closed standard input, file", ["encfile", "-p", "env:ZK", "-", self.path("new")], "<&-",
             b"", 1, "cannot read standard input: Bad file descriptor"),
            ("closed standard input, over an old file", ["encfile", "-f", "-p", "env:ZK", "-", old],
             "<&-", b"", 1, "cannot read standard input: Bad file descriptor"),
            ("closed standard input, lines", ["enc", "-c", "aes", "-p", "env:ZK"], "<&-", b"", 1,
             "cannot read standard input: Bad file descriptor"),
            ("closed standard input, passphrase", ["decfile", "-p", "stdin", self.path("pass"), old],
             "<&-", b"", 1, "cannot read the passphrase from standard input: Bad file descriptor"),
            ("closed standard output, file", ["encfile", "-p", "env:ZK", self.path("pass"), "-"],
             ">&-", b"", 1, "cannot write standard output: Bad file descriptor"),
            ("closed standard output, text", ["enc", "-c", "aes", "-p", "env:ZK", "x"], ">&-", b"",
             1, "cannot write standard output: Bad file descriptor"),
        ]
        before = sorted(os.listdir(self.dir))
        for what, args, redirect, stdin, status, message in cases:
            with self.subTest(what):
                result = zk_redirected(args, redirect, stdin, env=env, cwd=self.dir)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message.encode(), result.stderr)
                if status == 2:
                    self.assertIn(shared.encode() + b", so ", result.stderr)
                    self.assertIn(b"-p file:PATH) or use -p env:VAR", result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.read("old"), b"OLD")
                self.assertEqual(self.read("pass"), PASS + b"\n")
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_a_passphrase_from_the_source_or_destination_file(self):
        # Named by its path rather than as standard input, still one file:
        # the passphrase line would be encrypted with the data, or replaced
        # by the result.
        mixed = self.path("mixed", PASS + b"\n" + os.urandom(100000))
        keyfile = self.path("pass", PASS + b"\n")
        alias = os.path.join(self.dir, "alias")
        os.symlink(keyfile, alias)
        itself, replaced = "reads the source file itself", "reads the destination file"
        cases = (
            ("file: of the source", ["encfile", "-p", "file:" + mixed, mixed, "new"], "", itself),
            ("fd:3 of the source", ["decfile", "-p", "fd:3", mixed, "new"], "3< " + mixed, itself),
            ("file: of the destination", ["encfile", "-f", "-p", "file:" + keyfile, mixed, keyfile],
             "", replaced),
            ("file: of a link to the destination",
             ["encfile", "-f", "-p", "file:" + alias, mixed, keyfile], "", replaced),
            ("stdin from the destination", ["decfile", "-f", "-p", "stdin", mixed, keyfile],
             "< " + keyfile, replaced),
        )
        before = sorted(os.listdir(self.dir))
        for what, args, redirect, message in cases:
            with self.subTest(what):
                result = zk_redirected(args, redirect, b"", cwd=self.dir)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message.encode(), result.stderr)
                self.assertIn(b"-p file:PATH) or use -p env:VAR", result.stderr)
                self.assertEqual(self.read("pass"), PASS + b"\n")
                self.assertEqual(sorted(os.listdir(self.dir)), before)
        # Another file holding the same passphrase is no such case.
        other = self.path("other", PASS + b"\n")
        result = zk_redirected(["encfile", "-p", "file:" + other, mixed, "new"], "", b"",
                               cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_passphrase_from_a_shared_stream_leaves_what_follows_it(self):
        # A shell running more commands on one input: the next one reads on
        # from the passphrase's line end.
        rest = b"the rest\n" + os.urandom(10000)
        for source, redirect in (("stdin", ""), ("fd:0", ""), ("fd:3", "3<&0")):
            with self.subTest(source):
                script = '"$0" enc -c aes -p %s text %s && cat' % (source, redirect)
                result = subprocess.run(["bash", "-c", script, CLI], input=PASS + b"\n" + rest,
                                        capture_output=True, env=child_env(),
                                        start_new_session=True, timeout=LIMIT)
                self.assertEqual(result.returncode, 0, result.stderr)
                sealed = self.lib.text("enc", "aes", b"text", PASS)
                self.assertEqual(result.stdout, sealed + b"\n" + rest)


class Signals(Fixture):
    def test_a_signal_mid_way_leaves_the_old_destination(self):
        big = self.path("big")
        with open(big, "wb") as f:
            f.truncate(8 << 30)  # sparse: long enough to be stopped mid-way
        self.path("old", b"OLD")
        # A large file being read, and standard input that has sent some
        # bytes and keeps the command waiting for more.
        for sig, status, source, dest in ((signal.SIGINT, 130, big, "old"),
                                          (signal.SIGTERM, 143, big, "new"),
                                          (signal.SIGINT, 130, "-", "old"),
                                          (signal.SIGHUP, 129, "-", "new")):
            with self.subTest(signal=sig, source=source, dest=dest):
                proc = subprocess.Popen([CLI, "encfile", "-f", "-p", "pass:pw", source, self.path(dest)],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=child_env(),
                                        start_new_session=True)
                if source == "-":
                    proc.stdin.write(bytes(100000))
                    proc.stdin.flush()
                wait_for_output_file(self, proc, self.dir, ("big", "old"))
                time.sleep(0.2)
                proc.send_signal(sig)
                self.assertEqual(proc.wait(timeout=LIMIT), status)
                proc.stdin.close()
                self.assertEqual(sorted(os.listdir(self.dir)), ["big", "old"])
                self.assertEqual(self.read("old"), b"OLD")

    def test_sigkill_mid_way_to_a_new_name_leaves_nothing(self):
        self.path("old", b"OLD")
        proc = start_slow(self, ["encfile", "-p", "pass:pw", "-", self.path("new")])
        wait_for_output_file(self, proc, self.dir, ("old",))
        proc.kill()
        self.assertEqual(proc.wait(timeout=LIMIT), -signal.SIGKILL)
        proc.stdin.close()
        self.assertEqual(sorted(os.listdir(self.dir)), ["old"])
        self.assertEqual(self.read("old"), b"OLD")


class MovedFolder(Fixture):
    def test_a_folder_moved_or_replaced_mid_way_gets_nothing(self):
        for what, replaced, dest, force in (("moved, new name", False, "new", []),
                                            ("replaced, new name", True, "new", []),
                                            ("moved, old file", False, "old", ["-f"]),
                                            ("replaced, old file", True, "old", ["-f"])):
            with self.subTest(what):
                folder, moved = self.path("d"), self.path("d2")
                for f in (folder, moved):
                    shutil.rmtree(f, ignore_errors=True)
                os.mkdir(folder)
                self.path("d/old", b"OLD")
                proc = start_slow(self, ["encfile", *force, "-p", "pass:pw", "-",
                                         os.path.join(folder, dest)])
                wait_for_output_file(self, proc, folder, ("old",))
                os.rename(folder, moved)
                if replaced:
                    os.mkdir(folder)
                proc.stdin.write(bytes(100000))
                proc.stdin.close()
                self.assertEqual(proc.wait(timeout=LIMIT), 1)
                self.assertIn(b"d/" + dest.encode() +
                              b": its folder was moved or replaced while the file was written",
                              proc.stderr.read())
                self.assertEqual(os.listdir(moved), ["old"])
                self.assertEqual(self.read("d2/old"), b"OLD")
                self.assertEqual(os.listdir(folder) if replaced else os.path.exists(folder),
                                 [] if replaced else False)


class MigrationSnippet(Fixture):
    """The docs' pipeline from a legacy file to age, run as written."""

    def test_the_pipeline_reencrypts_without_a_plaintext_file(self):
        if shutil.which("age") is None or shutil.which("age-keygen") is None:
            self.skipTest("age is not installed (scripts/install-deps installs it)")
        snippet = doc_snippets.snippet("age-migration")
        plain = os.urandom(50000)
        self.path("old.pass", b"old passphrase\n")
        self.path("plain", plain)
        self.assertEqual(self.lib.file("enc", self.path("plain"), self.path("old.enc"), b"old passphrase"), 1)
        os.remove(self.path("plain"))
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        os.symlink(CLI, os.path.join(bin_dir, "zelkcrypt"))
        env = child_env({"PATH": bin_dir + os.pathsep + os.environ["PATH"]})
        subprocess.run(["bash", "-e", "-o", "pipefail", "-c", snippet], cwd=self.dir, env=env,
                       check=True, timeout=LIMIT)
        self.assertNotIn("plain", os.listdir(self.dir))
        back = subprocess.run(["age", "-d", "-i", self.path("key.txt"), self.path("new.age")],
                              capture_output=True, check=True, timeout=LIMIT).stdout
        self.assertEqual(back, plain)


if __name__ == "__main__":
    unittest.main(verbosity=2)
