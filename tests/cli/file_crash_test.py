"""A crash right after encfile succeeded: on a loop file system the command
replaces a file and writes a new one, the file system is shut down without
a flush (as a power cut would leave it), and after a remount each
destination must hold the whole new ciphertext. Needs root and loop mounts;
says plainly when it skips."""
import os
import shutil
import subprocess
import tempfile
import unittest

import support
from support import run

LIMIT = 60
PLAIN = os.urandom(300_000)


def sh(*args):
    return subprocess.run(args, capture_output=True, timeout=LIMIT, env=support.child_env())


class LoopFileSystem:
    """A file system on a loop image, mounted under |folder|."""

    def __init__(self, folder, kind, size_mb, mkfs, options):
        self.image = os.path.join(folder, kind + ".img")
        self.mount = os.path.join(folder, kind)
        self.options = options
        os.mkdir(self.mount)
        with open(self.image, "wb") as f:
            f.truncate(size_mb << 20)
        made = sh(*mkfs, self.image)
        if made.returncode != 0:
            raise unittest.SkipTest(f"{kind} cannot be made here: {made.stderr.decode()}")
        self.mounted = False

    def attach(self):
        done = sh("mount", "-o", "loop," + self.options, self.image, self.mount)
        if done.returncode != 0:
            raise unittest.SkipTest(f"loop mounts do not work here: {done.stderr.decode()}")
        self.mounted = True

    def detach(self):
        if self.mounted:
            sh("umount", self.mount)
            self.mounted = False


@unittest.skipUnless(os.geteuid() == 0, "the crash test needs root (loop mounts): skipped")
class CrashAfterSuccess(unittest.TestCase):
    CASES = (
        ("xfs", 320, ["mkfs.xfs", "-q", "-f"], "rw"),
        # noauto_da_alloc: no flush on a rename over a file, which is what
        # made a replaced file empty after a crash.
        ("ext4", 64, ["mkfs.ext4", "-q", "-F"], "noauto_da_alloc"),
    )

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        with open(os.path.join(self.folder, "plain"), "wb") as f:
            f.write(PLAIN)
        # The ciphertext expected, made by the C export on an ordinary folder.
        expected = os.path.join(self.folder, "expected")
        lib = support.Library()
        self.assertEqual(lib.file("enc", os.path.join(self.folder, "plain"), expected, b"pw"), 1)
        with open(expected, "rb") as f:
            self.expected = f.read()

    def test_destinations_are_whole_after_a_shutdown(self):
        if shutil.which("xfs_io") is None:
            self.skipTest("xfs_io (xfsprogs) is not installed: skipped")
        for kind, size, mkfs, options in self.CASES:
            with self.subTest(kind):
                if shutil.which(mkfs[0]) is None:
                    self.skipTest(f"{mkfs[0]} is not installed: skipped")
                fs = LoopFileSystem(self.folder, kind, size, mkfs, options)
                self.addCleanup(fs.detach)
                fs.attach()
                old = os.path.join(fs.mount, "replaced")
                with open(old, "wb") as f:
                    f.write(b"old content" * 1000)
                sh("sync")
                plain = os.path.join(self.folder, "plain")
                for args in (["-f", plain, old], [plain, os.path.join(fs.mount, "new")]):
                    done = run(["encfile", "-p", "pass:pw", *args], timeout=LIMIT)
                    self.assertEqual(done.returncode, 0, done.stderr)
                # Without -f: the log is not flushed either, as in a power cut.
                down = sh("xfs_io", "-x", "-c", "shutdown", fs.mount)
                self.assertEqual(down.returncode, 0, down.stderr)
                fs.detach()
                fs.attach()
                for name in ("replaced", "new"):
                    with open(os.path.join(fs.mount, name), "rb") as f:
                        self.assertEqual(f.read(), self.expected, f"{kind}: {name}")
                self.assertEqual(sorted(os.listdir(fs.mount)),
                                 sorted(["replaced", "new"] + (["lost+found"] if kind == "ext4"
                                                               else [])))
                fs.detach()


if __name__ == "__main__":
    unittest.main(verbosity=2)  # verbose, so that each skip says why
