"""The file functions: the C export's bytes, the kinds of path they take,
progress reports, and each kind of failure as its OSError subclass."""
import errno
import os
import pathlib
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

import zelkcrypt
from support import c_encrypt_file


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.root = pathlib.Path(self.dir.name)

    def write(self, name, data):
        path = self.root / name
        path.write_bytes(data)
        return path

    def test_round_trip_matches_the_c_export(self):
        for size in (0, 1, 8, 8191, 8193, 3 * 8192 + 27):
            data = os.urandom(size)
            source = self.write(f"plain{size}", data)
            for kind, convert in (("PathLike", lambda p: p), ("str", str),
                                  ("bytes", os.fsencode)):
                with self.subTest(size=size, path=kind):
                    enc = self.root / f"enc{size}"
                    dec = self.root / f"dec{size}"
                    reference = self.root / f"ref{size}"
                    zelkcrypt.encrypt_file(convert(source), convert(enc), "pässword")
                    self.assertEqual(c_encrypt_file(bytes(source), bytes(reference),
                                                    "pässword".encode()), 1)
                    self.assertEqual(enc.read_bytes(), reference.read_bytes())
                    self.assertEqual(len(enc.read_bytes()), size)
                    zelkcrypt.decrypt_file(convert(enc), convert(dec), b"p\xc3\xa4ssword")
                    self.assertEqual(dec.read_bytes(), data)

    def test_progress_reports(self):
        size = 3 * (1 << 20) + 5
        source = self.write("big", os.urandom(size))
        reports = []
        zelkcrypt.encrypt_file(source, self.root / "big.enc", "pw",
                               progress=lambda done, total: reports.append((done, total)))
        self.assertEqual(reports[-1], (size, size))
        self.assertTrue(all(total == size for _, total in reports))
        self.assertEqual([done for done, _ in reports], sorted(done for done, _ in reports))
        self.assertGreaterEqual(len(reports), 3)

    def test_progress_for_an_empty_file_reports_the_end(self):
        source = self.write("empty", b"")
        for function in (zelkcrypt.encrypt_file, zelkcrypt.decrypt_file):
            with self.subTest(function=function.__name__):
                reports = []
                function(source, self.root / "out", "pw",
                         progress=lambda done, total: reports.append((done, total)))
                self.assertEqual(reports, [(0, 0)])

    def test_an_exception_from_progress_stops_the_job(self):
        source = self.write("plain", os.urandom(3 << 20))
        old = self.write("old", b"OLD")
        for dest in (self.root / "new", old):
            with self.subTest(dest=dest.name):
                calls = []

                def progress(done, total):
                    calls.append(done)
                    raise KeyError("stop")

                with self.assertRaises(KeyError):
                    zelkcrypt.encrypt_file(source, dest, "pw", progress=progress)
                self.assertEqual(len(calls), 1)  # no report after the exception
                # Nothing committed: no new file, the old one as it was, no
                # temporary file left.
                self.assertEqual(sorted(p.name for p in self.root.iterdir()), ["old", "plain"])
                self.assertEqual(old.read_bytes(), b"OLD")

    def test_ctrl_c_stops_a_long_job_and_commits_nothing(self):
        # A sparse source, long enough that the job is far from its end when
        # the signal comes. The signal is sent from another thread once the
        # first report shows the job under way; the reports go to a queue's
        # put, which runs no Python code, so that the signal is met by the
        # job's own check and not by Python code in a callback.
        source = self.root / "plain"
        with open(source, "wb") as f:
            f.truncate(64 << 20)
        old = self.write("old", b"OLD")
        for function in (zelkcrypt.encrypt_file, zelkcrypt.decrypt_file):
            for dest in (self.root / "new", old):
                with self.subTest(function=function.__name__, dest=dest.name):
                    reports = queue.SimpleQueue()
                    sender = threading.Thread(
                        target=lambda: reports.get(timeout=60) and os.kill(os.getpid(),
                                                                           signal.SIGINT))
                    sender.start()
                    try:
                        with self.assertRaises(KeyboardInterrupt):
                            function(source, dest, "pw", progress=reports.put)
                    finally:
                        reports.put(1)
                        sender.join(60)
                    self.assertEqual(sorted(p.name for p in self.root.iterdir()),
                                     ["old", "plain"])
                    self.assertEqual(old.read_bytes(), b"OLD")

    def test_failures_raise_the_matching_oserror(self):
        source = self.write("plain", b"some data")
        folder = self.root / "folder"
        folder.mkdir()
        cases = [
            # name, source, dest, class, errno, filename
            ("missing source", self.root / "missing", self.root / "out",
             FileNotFoundError, errno.ENOENT, self.root / "missing"),
            ("empty source path", "", self.root / "out", FileNotFoundError, errno.ENOENT, ""),
            ("missing folder", source, self.root / "no" / "out",
             FileNotFoundError, errno.ENOENT, self.root / "no" / "out"),
            ("folder as destination", source, folder, IsADirectoryError, errno.EISDIR, folder),
            ("source as destination", source, source, None, None, source),
        ]
        if os.geteuid() != 0:  # root opens files whatever their permissions
            locked = self.write("locked", b"x")
            locked.chmod(0)
            cases.append(("unreadable source", locked, self.root / "out",
                          PermissionError, errno.EACCES, locked))
        for name, src, dst, error_class, error_number, filename in cases:
            for direction in (zelkcrypt.encrypt_file, zelkcrypt.decrypt_file):
                with self.subTest(name, function=direction.__name__):
                    with self.assertRaises(OSError) as raised:
                        direction(src, dst, "pw")
                    error = raised.exception
                    # The class is the one Python gives the errno.
                    self.assertIs(type(error), type(OSError(error.errno, "")))
                    if error_class is not None:
                        self.assertIs(type(error), error_class)
                        self.assertEqual(error.errno, error_number)
                    self.assertTrue(error.strerror)
                    self.assertEqual(error.filename, os.fspath(filename))
        self.assertEqual(source.read_bytes(), b"some data")
        self.assertFalse((self.root / "out").exists())  # a failed source creates nothing

    def test_a_folder_moved_or_replaced_mid_way_gets_nothing(self):
        source = self.write("plain", os.urandom(3 << 20))
        for what, replaced, dest in (("moved, new name", False, "new"),
                                     ("replaced, new name", True, "new"),
                                     ("moved, old file", False, "old"),
                                     ("replaced, old file", True, "old")):
            for direction in (zelkcrypt.encrypt_file, zelkcrypt.decrypt_file):
                with self.subTest(what, function=direction.__name__):
                    folder, moved = self.root / "d", self.root / "d2"
                    folder.mkdir()
                    (folder / "old").write_bytes(b"OLD")

                    def move(done, total):
                        if not moved.exists():
                            folder.rename(moved)
                            if replaced:
                                folder.mkdir()

                    with self.assertRaises(OSError) as raised:
                        direction(source, folder / dest, "pw", progress=move)
                    self.assertIn("folder was moved or replaced", raised.exception.strerror)
                    self.assertEqual(raised.exception.filename, os.fspath(folder / dest))
                    self.assertEqual(sorted(p.name for p in moved.iterdir()), ["old"])
                    self.assertEqual((moved / "old").read_bytes(), b"OLD")
                    self.assertEqual(list(folder.iterdir()) if replaced else folder.exists(),
                                     [] if replaced else False)
                    for f in (folder, moved):
                        if f.exists():
                            for child in f.iterdir():
                                child.unlink()
                            f.rmdir()

    def test_wrong_arguments(self):
        source = self.write("plain", b"x")
        cases = [
            ((1, "out", "pw"), {}, TypeError, "source"),
            ((source, None, "pw"), {}, TypeError, "dest"),
            ((source, "out", 5), {}, TypeError, "passphrase"),
            ((source, "out", "pw"), {"progress": 3}, TypeError, "progress"),
            (("a\0b", "out", "pw"), {}, ValueError, "source"),
            ((source, b"o\0ut", "pw"), {}, ValueError, "dest"),
            ((source, "out", "p\0w"), {}, ValueError, "passphrase"),
            (("\ud800", "out", "pw"), {}, ValueError, "source"),
            ((source, "o\ud800ut", "pw"), {}, ValueError, "dest"),
            ((source, "out", "pw"), {"in_place": 1}, TypeError, "in_place"),
            ((source, "out", "pw"), {"progres": print}, TypeError, "progres"),
        ]
        for args, kwargs, error, word in cases:
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaisesRegex(error, word):
                    zelkcrypt.encrypt_file(*args, **kwargs)

    def test_a_failure_prints_nothing(self):
        code = ("import zelkcrypt\n"
                "try:\n    zelkcrypt.encrypt_file('/nonexistent/in', 'out', 'pw')\n"
                "except FileNotFoundError:\n    print('raised')\n")
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             cwd=self.root, timeout=60)
        self.assertEqual((run.stdout, run.stderr), ("raised\n", ""))


if __name__ == "__main__":
    unittest.main()
