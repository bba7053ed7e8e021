"""One table of file cases, run against every surface that writes files:
the command, the Python module and the JavaScript package. Each row sets up
a folder, runs one encryption into it on a surface, and checks what every
surface must leave: the outcome, the destination's bytes and metadata, and
no other file in the folder. A surface that is not built here is skipped,
saying so; rows that need root, FUSE or ACLs skip plainly where those are
missing. Every job runs under a time limit.

Environment: ZELKCRYPT_CLI (the command), ZELKCRYPT_LIB (the C library, for
the expected ciphertext), ZELKCRYPT_PYTHON_DIR (the built module),
ZELKCRYPT_JS_PACKAGE (the built package), ZELKCRYPT_TABLE_SURFACES (a comma
list to run only some surfaces)."""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

LIMIT = 60  # seconds for any one job
PASS = "pw"
SURFACES = ("cli", "python", "js")
# How each surface is asked to write a file in place, which its refusal names.
IN_PLACE_OPTION = {"cli": "--in-place", "python": "in_place=True", "js": "inPlace"}

# Rows a surface cannot pass, and why: what its host gives it to work with
# (docs/js.md says the same to users). Each is still run; one that passes
# fails the suite, so that the limit is taken away when it is lifted.
LIMITS = {
    ("js", "append-only folder, new destination leaves nothing else"):
        "Node has no nameless temporary file, and an append-only folder lets no name go",
    ("js", "append-only folder, existing destination refused"):
        "Node cannot read the folder's append-only flag before it creates the temporary file",
    ("js", "ACL and extended attribute kept"):
        "Node's fs reads no ACL or extended attribute (the kept mode's group bits are then "
        "the ACL's mask)",
}

PY_DRIVER = r"""
import sys, zelkcrypt
src, dst, in_place = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
options = {"in_place": True} if in_place else {}
try:
    zelkcrypt.encrypt_file(src, dst, "pw", **options)
except KeyboardInterrupt:
    sys.exit(130)
except Exception as e:
    print(f"{type(e).__name__}: {e}", file=sys.stderr)
    sys.exit(1)
"""

JS_DRIVER = r"""
const [pkg, src, dst, inPlace] = process.argv.slice(1);
const z = await import(pkg + "/zelkcrypt.mjs");
try {
  await z.encryptFile(src, dst, "pw", inPlace === "1" ? { inPlace: true } : {});
} catch (e) {
  console.error(`${e.code ?? ""} ${e.message}`);
  process.exit(1);
}
"""


def tool(name):
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")


def sh(*args):
    return subprocess.run(args, capture_output=True, timeout=LIMIT)


def expected_ciphertext(plain_path, folder):
    lib = ctypes.CDLL(os.environ["ZELKCRYPT_LIB"])
    lib.blowfishencfile.argtypes = [ctypes.c_char_p] * 3
    lib.blowfishencfile.restype = ctypes.c_ubyte
    out = os.path.join(folder, "expected")
    assert lib.blowfishencfile(os.fsencode(plain_path), os.fsencode(out), PASS.encode()) == 1
    with open(out, "rb") as f:
        data = f.read()
    os.unlink(out)
    return data


def command(surface, src, dst, in_place):
    """The argv that runs one encryption of |src| into |dst| on |surface|,
    replacing an existing file, or None when the surface is not built."""
    if surface == "cli":
        cli = os.environ.get("ZELKCRYPT_CLI")
        return cli and [cli, "encfile", "-f", *(["--in-place"] if in_place else []),
                        "-p", "pass:" + PASS, src, dst]
    if surface == "python":
        folder = os.environ.get("ZELKCRYPT_PYTHON_DIR")
        if not folder or not os.path.isdir(os.path.join(folder, "zelkcrypt")):
            return None
        return [sys.executable, "-c", PY_DRIVER, src, dst, "1" if in_place else "0"]
    package = os.environ.get("ZELKCRYPT_JS_PACKAGE")
    if not package or not os.path.exists(os.path.join(package, "zelkcrypt.mjs")) \
            or not tool("node"):
        return None
    return [tool("node"), "--input-type=module", "-e", JS_DRIVER, package, src, dst,
            "1" if in_place else "0"]


def environment():
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    if env.get("ZELKCRYPT_PYTHON_DIR"):
        env["PYTHONPATH"] = env["ZELKCRYPT_PYTHON_DIR"]
    return env


def metadata(path):
    """What a replaced file must keep: mode, owner, ACL, user attributes."""
    st = os.stat(path)
    acl = sh("getfacl", "-cp", path).stdout if tool("getfacl") else b""
    attrs = {name: os.getxattr(path, name) for name in os.listxattr(path)
             if name.startswith("user.")}
    return (st.st_mode, st.st_uid, st.st_gid, acl, attrs)


class Row:
    """One case: |setup| makes the folder and returns the destination; the
    job runs with |in_place|; |ok| is whether it must succeed, |new| whether
    the destination then holds the new ciphertext (else the old bytes, or
    nothing where |absent|); |says| a text its failure must show (library
    surfaces); |interrupt| sends SIGINT once the destination changes; |crash|
    shuts the file system down once the job has succeeded, as a power cut
    would, and mounts it again before anything is checked."""

    def __init__(self, name, setup, ok, new=False, absent=False, in_place=False, says=None,
                 interrupt=False, keeps_metadata=False, crash=False, needs=()):
        self.__dict__.update(locals())
        del self.__dict__["self"]


OLD = b"old content\n" * 100


class FileTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        cls.plain = os.path.join(cls.root, "plain")
        with open(cls.plain, "wb") as f:
            f.write(os.urandom(100_000))
        # A large sparse source for the interrupted rows: long enough to be
        # stopped part-way, cheap to make.
        cls.large = os.path.join(cls.root, "large")
        with open(cls.large, "wb") as f:
            f.truncate(1 << 30)
        cls.expected = expected_ciphertext(cls.plain, cls.root)
        cls.mounts = {}

    @classmethod
    def tearDownClass(cls):
        for path in cls.chattred:
            sh("chattr", "-i", "-a", path)
        for mount, device in cls.mounts.values():
            sh("umount", mount)
            if device:
                sh("losetup", "-d", device)
        shutil.rmtree(cls.root, ignore_errors=True)

    chattred = []

    # The set-ups, each in a fresh folder |d|.
    def folder(self, name):
        kind = name.split()[0]
        if kind in self.FUSE:
            return tempfile.mkdtemp(dir=self.fuse_mount(kind))
        if kind == "xfs":
            return tempfile.mkdtemp(dir=self.xfs_mount())
        return tempfile.mkdtemp(dir=self.root)

    def existing(self, d):
        path = os.path.join(d, "dst")
        with open(path, "wb") as f:
            f.write(OLD)
        return path

    def chattr(self, d, flag):
        done = sh("chattr", flag, d)
        if done.returncode != 0:
            self.skipTest(f"chattr {flag} does not work here: {done.stderr.decode().strip()}")
        self.chattred.append(d)

    # How each FUSE file system is made on an image and mounted: exFAT on a
    # loop device (mount.exfat-fuse wants a block device), FAT on the image.
    FUSE = {
        "exfat": ("mkfs.exfat", "mount.exfat-fuse", True, []),
        "fat": ("mkfs.vfat", "fusefat", False, ["-o", "rw+"]),
    }

    def fuse_mount(self, kind):
        cls = type(self)
        if kind not in cls.mounts:
            mkfs, mounter, loop, options = self.FUSE[kind]
            if os.geteuid() != 0 or not tool(mounter) or not tool(mkfs) \
                    or not os.path.exists("/dev/fuse"):
                self.skipTest(f"{kind} through FUSE needs root, {mounter}, {mkfs} and "
                              "/dev/fuse: skipped")
            image = os.path.join(self.root, kind + ".img")
            with open(image, "wb") as f:
                f.truncate(64 << 20)
            mount = os.path.join(self.root, kind)
            os.mkdir(mount)
            made = sh(tool(mkfs), image)
            device = image
            if loop and made.returncode == 0:
                attached = sh("losetup", "-f", "--show", image)
                device = attached.stdout.decode().strip() if attached.returncode == 0 else None
            if made.returncode != 0 or not device:
                self.skipTest(f"no {kind} image can be made here: skipped")
            mounted = sh(tool(mounter), *options, device, mount)
            if mounted.returncode != 0:
                if loop:
                    sh("losetup", "-d", device)
                self.skipTest(f"FUSE mounts do not work here: {mounted.stderr.decode()}: skipped")
            cls.mounts[kind] = (mount, device if loop else None)
        return cls.mounts[kind][0]

    def xfs_mount(self):
        """An xfs file system on a loop image, which xfs_io can shut down."""
        cls = type(self)
        if "xfs" not in cls.mounts:
            if os.geteuid() != 0 or not tool("mkfs.xfs") or not tool("xfs_io"):
                self.skipTest("the crash rows need root, mkfs.xfs and xfs_io (xfsprogs): skipped")
            image = os.path.join(self.root, "xfs.img")
            with open(image, "wb") as f:
                f.truncate(320 << 20)
            mount = os.path.join(self.root, "xfs")
            os.mkdir(mount)
            if sh(tool("mkfs.xfs"), "-q", "-f", image).returncode != 0:
                self.skipTest("no xfs image can be made here: skipped")
            mounted = sh("mount", "-o", "loop", image, mount)
            if mounted.returncode != 0:
                self.skipTest(f"loop mounts do not work here: {mounted.stderr.decode()}: skipped")
            cls.mounts["xfs"] = (mount, None)
            cls.xfs_image = image
        return cls.mounts["xfs"][0]

    def crash(self):
        """The xfs file system as a power cut right now leaves it: another
        file's fsync first commits the log (what a busy machine does anyway,
        and what shows a name over data that never reached the disk), then a
        shutdown without a flush, and a mount again."""
        mount = type(self).mounts["xfs"][0]
        fd = os.open(os.path.join(mount, "other"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            os.write(fd, b"x")
            os.fsync(fd)
        finally:
            os.close(fd)
        down = sh(tool("xfs_io"), "-x", "-c", "shutdown", mount)
        self.assertEqual(down.returncode, 0, down.stderr)
        self.assertEqual(sh("umount", mount).returncode, 0)
        again = sh("mount", "-o", "loop", type(self).xfs_image, mount)
        self.assertEqual(again.returncode, 0, again.stderr)

    def rows(self):
        def immutable(d):
            dst = self.existing(d)
            self.chattr(d, "+i")
            return dst

        def append_only_existing(d):
            dst = self.existing(d)
            self.chattr(d, "+a")
            return dst

        def append_only_new(d):
            self.chattr(d, "+a")
            return os.path.join(d, "dst")

        def dangling(d):
            os.symlink("missing", os.path.join(d, "dst"))
            return os.path.join(d, "dst")

        def planted_link(d):
            # In a folder like /tmp, another user's link to a file of the
            # caller's: the kernel would not follow it there.
            self.existing(d)
            os.symlink("dst", os.path.join(d, "link"))
            os.lchown(os.path.join(d, "link"), 65534, 65534)
            os.chmod(d, 0o1777)
            return os.path.join(d, "link")

        def link_to_file(d):
            self.existing(d)
            os.symlink("dst", os.path.join(d, "link"))
            return os.path.join(d, "link")

        def acl(d):
            dst = self.existing(d)
            os.chmod(dst, 0o640)
            done = sh("setfacl", "-m", "u:nobody:rw", dst) if tool("setfacl") else None
            if done is None or done.returncode != 0:
                self.skipTest("setfacl (Debian's acl) cannot set an ACL here: skipped")
            os.setxattr(dst, "user.note", b"kept")
            return dst

        def folder_with_slash(d):
            os.mkdir(os.path.join(d, "dst"))
            return os.path.join(d, "dst") + "/"

        return [
            Row("immutable folder, existing destination refused", immutable, ok=False,
                says="in place", needs=("root",)),
            Row("immutable folder, in place asked, SIGINT mid-way", immutable, ok=False,
                in_place=True, interrupt=True, needs=("root",)),
            Row("append-only folder, new destination leaves nothing else", append_only_new,
                ok=True, new=True, needs=("root",)),
            Row("append-only folder, existing destination refused", append_only_existing,
                ok=False, says="in place", needs=("root",)),
            Row("dangling link refused", dangling, ok=False, absent=True, says="dangling"),
            Row("another user's link in a shared sticky folder not followed", planted_link,
                ok=False, says="Permission denied", needs=("root",)),
            Row("link to a file: the file replaced, the link kept", link_to_file, ok=True,
                new=True),
            Row("ACL and extended attribute kept", acl, ok=True, new=True, keeps_metadata=True),
            Row("folder with a trailing slash", folder_with_slash, ok=False,
                says="Is a directory"),
            # Success must be on the disk: whole-new after a crash, never a
            # name over nothing.
            Row("xfs crash after success, existing destination", self.existing, ok=True,
                new=True, crash=True),
            Row("xfs crash after success, new destination", lambda d: os.path.join(d, "dst"),
                ok=True, new=True, crash=True),
            Row("file with a trailing slash", lambda d: self.existing(d) + "/", ok=False,
                says="Not a directory"),
            Row("missing name with a trailing slash", lambda d: os.path.join(d, "dst") + "/",
                ok=False, absent=True, says="No such file or directory"),
            # No RENAME_NOREPLACE and no links on either, no modes on FAT.
            Row("exfat new destination", lambda d: os.path.join(d, "dst"), ok=True, new=True),
            Row("exfat existing destination", self.existing, ok=True, new=True),
            Row("fat new destination", lambda d: os.path.join(d, "dst"), ok=True, new=True),
            Row("fat existing destination", self.existing, ok=True, new=True),
        ]

    def run_row(self, surface, row):
        """Runs |row| on |surface|; returns a list of what went wrong."""
        if "root" in row.needs and os.geteuid() != 0:
            self.skipTest("needs root (chattr): skipped")
        d = self.folder(row.name)
        dst = row.setup(d)
        src = self.large if row.interrupt else self.plain
        before = sorted(os.listdir(d))
        was_link = os.path.islink(dst)
        meta = metadata(dst) if row.keeps_metadata else None
        argv = command(surface, src, dst, row.in_place)
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=environment(), start_new_session=True)
        try:
            if row.interrupt:
                deadline = time.monotonic() + LIMIT
                while proc.poll() is None and time.monotonic() < deadline:
                    with open(dst, "rb") as f:
                        if f.read(len(OLD)) != OLD:
                            break
                    time.sleep(0.005)
                proc.send_signal(signal.SIGINT)
            _, err = proc.communicate(timeout=LIMIT)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        err = err.decode(errors="replace")
        for path in (d,):
            sh("chattr", "-i", "-a", path)
        if row.crash and proc.returncode == 0:
            self.crash()
        problems = []
        if (proc.returncode == 0) != row.ok:
            problems.append(f"exit status {proc.returncode}: {err}")
        if not row.ok and row.says and surface != "js" and row.says not in err:
            problems.append(f"the failure does not say {row.says!r}: {err}")
        if row.says == "in place" and IN_PLACE_OPTION[surface] not in err:
            problems.append(f"the refusal does not name {IN_PLACE_OPTION[surface]}: {err}")
        after = sorted(os.listdir(d))
        if row.interrupt:
            # What writing in place costs: the destination is part-written
            # (so it was written in place), and nothing else is left.
            with open(dst, "rb") as f:
                if f.read(len(OLD)) == OLD:
                    problems.append("the destination was not written in place")
        elif row.absent:
            if os.path.exists(dst):
                problems.append("a file appeared through the destination")
        elif os.path.exists(dst) and not os.path.isdir(dst):
            with open(dst, "rb") as f:
                data = f.read()
            if data != (self.expected if row.new else OLD):
                problems.append(f"the destination holds {len(data)} bytes, not the "
                                f"{'new' if row.new else 'old'} ones")
        if was_link and not os.path.islink(dst):
            problems.append("the link was replaced by a file")
        if after != sorted(set(before) | ({"dst"} if row.new else set())):
            problems.append(f"the folder holds {after}, before {before}")
        if meta is not None and metadata(dst) != meta:
            problems.append(f"metadata {meta} became {metadata(dst)}")
        return problems

    def test_every_row_on_every_surface(self):
        wanted = os.environ.get("ZELKCRYPT_TABLE_SURFACES", ",".join(SURFACES)).split(",")
        for surface in SURFACES:
            if surface not in wanted:
                continue
            if command(surface, "a", "b", False) is None:
                print(f"files table: the {surface} surface is not built here: skipped",
                      file=sys.stderr)
                continue
            for row in self.rows():
                with self.subTest(surface=surface, row=row.name):
                    problems = self.run_row(surface, row)
                    limit = LIMITS.get((surface, row.name))
                    if limit:
                        if not problems:
                            self.fail("passes now: take it out of LIMITS")
                        print(f"files table: {surface}: {row.name}: a known limit ({limit}): "
                              f"{problems}", file=sys.stderr)
                        continue
                    self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)  # verbose, so that each skip says why
