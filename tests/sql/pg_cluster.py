"""A throwaway PostgreSQL cluster for the tests and the benchmark: a server
tree of its own in a temporary folder (a copy of the server's programs, with
the system's share and lib files linked beside this build's extension, so
nothing is written outside the folder), started as an unprivileged user when
run as root, listening on a Unix socket in the folder only, and stopped and
removed at the end whatever happens."""
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time



def _server_bindir():
    """The server's programs: where the build's pg_config put them (the
    tests are given it), else where the pg_config on PATH says."""
    if os.environ.get("ZELKCRYPT_PG_BINDIR"):
        return os.environ["ZELKCRYPT_PG_BINDIR"]
    return subprocess.run(["pg_config", "--bindir"], check=True, capture_output=True, text=True,
                          timeout=30).stdout.strip()


PG_BINDIR = _server_bindir()
RUN_AS = "postgres"  # the system user of Debian's server package


class ClusterError(RuntimeError):
    pass


def _pg_config(option):
    return subprocess.run([os.path.join(PG_BINDIR, "pg_config"), option], check=True,
                          capture_output=True, text=True, timeout=30).stdout.strip()


def _link_tree(source, target, extra):
    """Makes |target| a folder of links to every entry of |source|, plus
    copies of the files in |extra| (name -> path)."""
    os.makedirs(target)
    for name in os.listdir(source):
        if name not in extra:
            os.symlink(os.path.join(source, name), os.path.join(target, name))
    for name, path in extra.items():
        shutil.copy(path, os.path.join(target, name))


def _exit_on_signal(signum, _frame):
    raise SystemExit(128 + signum)


class Cluster:
    """with Cluster(module, control, script) as c: c.psql("SELECT 1")"""

    def __init__(self, module, control, script, settings=(), start_timeout=60):
        self.files = (module, control, script)
        self.settings = list(settings)
        self.start_timeout = start_timeout
        self.server = None

    def __enter__(self):
        # A termination (a time limit's) ends the run through __exit__.
        signal.signal(signal.SIGTERM, _exit_on_signal)
        self.dir = tempfile.mkdtemp(prefix="zelkcrypt-pg-")
        try:
            self._build_tree()
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        try:
            self._stop()
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)

    def _user_command(self, args):
        """|args| run as the unprivileged user when this process is root.
        The parent-death signal stops the server even if this process is
        killed without a chance to clean up."""
        wrapper = ["setpriv", "--pdeathsig", "INT"]
        if os.geteuid() == 0:
            user = pwd.getpwnam(RUN_AS)
            wrapper += ["--reuid", str(user.pw_uid), "--regid", str(user.pw_gid),
                        "--clear-groups", "--reset-env"]
        return wrapper + ["--"] + args

    def _build_tree(self):
        module, control, script = self.files
        bindir, sharedir, pkglibdir = (_pg_config(o) for o in ("--bindir", "--sharedir",
                                                               "--pkglibdir"))
        root = os.path.join(self.dir, "tree")
        # The server finds share/ and lib/ relative to the real path of its
        # binary, so the copies keep the system's relative layout.
        self.bindir = root + bindir
        os.makedirs(self.bindir)
        for program in ("postgres", "initdb", "pg_ctl"):
            shutil.copy2(os.path.join(bindir, program), self.bindir)
        os.makedirs(os.path.dirname(root + sharedir), exist_ok=True)
        _link_tree(sharedir, root + sharedir, {})
        os.unlink(os.path.join(root + sharedir, "extension"))
        _link_tree(os.path.join(sharedir, "extension"), os.path.join(root + sharedir, "extension"),
                   {os.path.basename(control): control, os.path.basename(script): script})
        os.makedirs(os.path.dirname(root + pkglibdir), exist_ok=True)
        _link_tree(pkglibdir, root + pkglibdir, {"zelkcrypt.so": module})
        self.data = os.path.join(self.dir, "data")
        self.socket_dir = os.path.join(self.dir, "socket")
        os.makedirs(self.socket_dir)
        if os.geteuid() == 0:
            user = pwd.getpwnam(RUN_AS)
            for path, dirs, files in os.walk(self.dir):
                for name in [path] + [os.path.join(path, n) for n in dirs + files]:
                    os.lchown(name, user.pw_uid, user.pw_gid)

    def _start(self):
        subprocess.run(self._user_command([
            os.path.join(self.bindir, "initdb"), "-D", self.data, "-U", "postgres", "-A", "trust",
            "-E", "UTF8", "--locale=C", "--no-sync"]), check=True, capture_output=True,
            timeout=120)
        self.log = open(os.path.join(self.dir, "server.log"), "wb")
        args = [os.path.join(self.bindir, "postgres"), "-D", self.data, "-k", self.socket_dir,
                "-c", "listen_addresses=", "-c", "fsync=off", "-c", "full_page_writes=off"]
        for setting in self.settings:
            args += ["-c", setting]
        self.server = subprocess.Popen(self._user_command(args), stdout=self.log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + self.start_timeout
        while self.psql("SELECT 1", check=False).returncode != 0:
            if self.server.poll() is not None or time.monotonic() > deadline:
                raise ClusterError("the server did not start:\n" + self.server_log())
            time.sleep(0.2)

    def _stop(self):
        if self.server is None:
            return
        try:
            subprocess.run(self._user_command([os.path.join(self.bindir, "pg_ctl"), "stop",
                                               "-D", self.data, "-m", "fast", "-w", "-t", "30"]),
                           capture_output=True, timeout=60)
            self.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(self.server.pid, signal.SIGKILL)
            self.server.wait(timeout=30)
        finally:
            self.server = None
            self.log.close()

    def server_log(self):
        with open(os.path.join(self.dir, "server.log"), errors="replace") as f:
            return f.read()

    def psql_command(self, database="postgres", user="postgres", args=()):
        """The psql command line for |database| as |user|: unaligned, tuples
        only, no start-up file."""
        return [os.path.join(PG_BINDIR, "psql"), "-X", "-q", "-A", "-t", "-h", self.socket_dir,
                "-U", user, "-d", database, *args]

    def psql(self, sql=None, database="postgres", user="postgres", check=True, timeout=120,
             args=(), **kwargs):
        """Runs |sql| (or a file given in |args|) through psql, stopping at
        the first error; returns the completed process."""
        command = self.psql_command(database, user, ["-v", "ON_ERROR_STOP=1", *args])
        if sql is not None:  # on standard input: a statement may be long
            command += ["-f", "-"]
            kwargs["input"] = sql.encode()
        run = subprocess.run(command, capture_output=True, timeout=timeout, **kwargs)
        if check and run.returncode != 0:
            raise ClusterError(f"psql failed: {run.stderr.decode(errors='replace')}")
        return run
