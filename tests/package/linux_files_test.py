#!/usr/bin/env python3
"""The Linux release files in dist/ as they should be, read without
installing them: the .tar.gz install tree (sorted, every entry at the
commit's time, a pkg-config file that finds it wherever it is unpacked, its
programs and libraries needing glibc 2.31 at most and no C++ run time), the
Debian split in Debian's layout (multiarch library folder, a plain pkg-config
file, compressed manual page, changelogs) with its dependencies and licence
files, lintian's verdict on every package, the Python wheel (its manylinux tag
no lower than what its module needs, which carries its C++ run time), the
README naming the tarballs and the wheel as they are, and SHA256SUMS over
everything.

  linux_files_test.py DIST
"""
import datetime
import glob
import gzip
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import elf_needs  # noqa: E402

dist = sys.argv[1]
results = []


def check(name, faults):
    results.append(not faults)
    print("%-7s %s" % ("ok" if not faults else "FAILED", name))
    for fault in faults:
        print("        " + fault)


def deb_field(deb, field):
    return subprocess.run(["dpkg-deb", "-f", deb, field], capture_output=True, text=True,
                          check=True).stdout.strip()


def deb_read(deb, path):
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    with tempfile.TemporaryFile() as f:
        f.write(tar)
        f.seek(0)
        with tarfile.open(fileobj=f) as archive:
            return archive.extractfile("." + path).read()


def deb_files(deb):
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout
    return [line.split(None, 5)[5].split(" -> ")[0].lstrip(".") for line in listing.splitlines()]


epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
    ["git", "log", "-1", "--format=%ct"], capture_output=True, text=True,
    cwd=os.path.dirname(os.path.abspath(__file__))).stdout)

# scripts/package makes this machine's packages and the arm64 ones; the
# Python and SQL packages are this machine's alone (their arm64 development
# files are not installable here without an arm64 dpkg architecture).
native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                        check=True).stdout.strip()
ARCHITECTURES = [native] + [a for a in ["arm64"] if a != native]
CROSS_PACKAGES = ["libzelkcrypt-dev", "libzelkcrypt1", "zelkcrypt"]
# ELF's e_machine of each architecture's code.
ELF_MACHINE = {"amd64": 62, "arm64": 183, "i386": 3, "s390x": 22}


def architecture(arch, variable):
    return subprocess.run(["dpkg-architecture", "-a", arch, "-q" + variable], capture_output=True,
                          text=True, check=True).stdout.strip()


def elf_machines(data):
    """The machine of an ELF file, or of the first member of an ar archive."""
    at = 0 if data[:4] == b"\x7fELF" else data.find(b"\x7fELF") if data[:8] == b"!<arch>\n" else -1
    if at < 0:
        return None
    order = "little" if data[at + 5] == 1 else "big"
    return int.from_bytes(data[at + 18:at + 20], order)


def wrong_machines(arch, files):
    """files: (name, bytes) pairs; the code among them built for another machine."""
    faults = []
    for name, data in files:
        machine = elf_machines(data)
        if machine is not None and machine != ELF_MACHINE[arch]:
            faults.append("%s: ELF machine %d" % (name, machine))
    return faults


# What a file may load on any glibc system: the C library's own parts.
SYSTEM_LIBRARIES = re.compile(r"(libc|libm|libpthread|libdl|librt)\.so\.[0-9]+|ld-linux[-a-z0-9_]*\.so\.[0-9]+")


def elf_faults(name, data, highest):
    """What one ELF file needs beyond glibc up to HIGHEST, or a C++ run time."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        libraries, versions = elf_needs.needs(f.name)
    faults = ["%s needs %s" % (name, v) for v in sorted(versions)
              if re.match(r"(GLIBCXX|CXXABI|GCC)_", v)]
    faults += ["%s needs %s" % (name, lib) for lib in libraries if not SYSTEM_LIBRARIES.fullmatch(lib)]
    glibc = elf_needs.highest_glibc(versions)
    if highest and glibc and glibc > highest:
        faults.append("%s needs GLIBC_%d.%d" % ((name,) + glibc))
    return faults


def tarball_needs(contents):
    return [f for name, data in contents if data[:4] == b"\x7fELF" for f in elf_faults(name, data, (2, 31))]


def deb_contents(deb):
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    with tempfile.TemporaryFile() as f:
        f.write(tar)
        f.seek(0)
        with tarfile.open(fileobj=f) as archive:
            return [(m.name, archive.extractfile(m).read()) for m in archive.getmembers() if m.isfile()]


all_debs = glob.glob(os.path.join(dist, "*.deb"))
for deb in all_debs:
    check("%s names its architecture" % os.path.basename(deb),
          [] if deb.endswith("_%s.deb" % deb_field(deb, "Architecture")) else ["Architecture: " +
                                                                            deb_field(deb, "Architecture")])
check("the packages are for %s alone" % " and ".join(ARCHITECTURES),
      ["%s: %s" % (d, deb_field(d, "Architecture")) for d in all_debs
       if deb_field(d, "Architecture") not in ARCHITECTURES])
pages = {}

for arch in ARCHITECTURES:
    debs = {deb_field(d, "Package"): d for d in all_debs if deb_field(d, "Architecture") == arch}
    triplet = architecture(arch, "DEB_HOST_MULTIARCH")
    libdir = "lib/" + triplet
    if arch != native:
        check("%s: the packages %s" % (arch, ", ".join(CROSS_PACKAGES)),
              [] if sorted(debs) == CROSS_PACKAGES else ["found %r" % sorted(debs)])
    check("%s: every package's code is %s code" % (arch, arch),
          [f for deb in debs.values() for f in wrong_machines(arch, deb_contents(deb))])

    # The install tree: what a C caller and a shell user need, in sorted order.
    cpu = architecture(arch, "DEB_HOST_GNU_CPU")
    tarballs = glob.glob(os.path.join(dist, "zelkcrypt-*-linux-%s.tar.gz" % cpu))
    check("one Linux .tar.gz for " + cpu, [] if len(tarballs) == 1 else ["found %r" % tarballs])
    if len(tarballs) == 1:
        with tarfile.open(tarballs[0]) as tar:
            members = tar.getmembers()
            contents = [(m.name, tar.extractfile(m).read()) for m in members if m.isfile()]
        top = os.path.basename(tarballs[0])[:-len(".tar.gz")]
        names = [m.name for m in members]
        want = ["bin/zelkcrypt", "include/zelkcrypt.h"] + [libdir + "/" + name for name in (
                "libzelkcrypt.so.1.0.0", "libzelkcrypt.so.1", "libzelkcrypt.so", "libzelkcrypt.a",
                "cmake/zelkcrypt/zelkcryptConfig.cmake", "pkgconfig/zelkcrypt.pc")] + [
                "share/doc/zelkcrypt/copyright"]
        check(cpu + ": the .tar.gz holds the install tree",
              ["missing " + w for w in want if top + "/" + w not in names])
        check(cpu + ": the .tar.gz's code is %s code" % arch, wrong_machines(arch, contents))
        check(cpu + ": the .tar.gz's programs and libraries need glibc 2.31 at most and no C++ run time",
              tarball_needs(contents))
        links = {m.name[len(top) + 1:]: m.linkname for m in members if m.issym()}
        check(cpu + ": the .tar.gz has the soname links",
              [] if links.get(libdir + "/libzelkcrypt.so.1") == "libzelkcrypt.so.1.0.0" and
              links.get(libdir + "/libzelkcrypt.so") == "libzelkcrypt.so.1" else ["links: %r" % links])
        with tempfile.TemporaryDirectory() as unpacked:
            with tarfile.open(tarballs[0]) as tar:
                tar.extractall(unpacked)
            pc_dir = os.path.join(unpacked, top, libdir, "pkgconfig")
            flags = subprocess.run(["pkg-config", "--cflags", "--libs", "zelkcrypt"], capture_output=True,
                                   text=True, env=dict(os.environ, PKG_CONFIG_PATH=pc_dir)).stdout.split()
            dirs = [os.path.realpath(f[2:]) for f in flags if f[:2] in ("-I", "-L")]
            check(cpu + ": the .tar.gz's pkg-config file finds the unpacked tree",
                  [] if dirs == [os.path.join(os.path.realpath(unpacked), top, d) for d in ("include", libdir)]
                  else ["directories %r" % dirs])
        check(cpu + ": the .tar.gz lists its entries sorted", [] if names == sorted(names) else ["unsorted"])
        check(cpu + ": every .tar.gz entry has the commit's time",
              ["%s at %d" % (m.name, m.mtime) for m in members if m.mtime != epoch])

    # The Debian split: library, development files, command, each with its
    # licence, the libraries in the multiarch folder.
    usr_lib = "/usr/" + libdir
    expect = {
        "libzelkcrypt1": [usr_lib + "/libzelkcrypt.so.1", usr_lib + "/libzelkcrypt.so.1.0.0"],
        "libzelkcrypt-dev": ["/usr/include/zelkcrypt.h", usr_lib + "/libzelkcrypt.so",
                             usr_lib + "/libzelkcrypt.a", usr_lib + "/pkgconfig/zelkcrypt.pc",
                             usr_lib + "/cmake/zelkcrypt/zelkcryptConfig.cmake"],
        "zelkcrypt": ["/usr/bin/zelkcrypt", "/usr/share/man/man1/zelkcrypt.1.gz",
                      "/usr/share/bash-completion/completions/zelkcrypt",
                      "/usr/share/fish/vendor_completions.d/zelkcrypt.fish",
                      "/usr/share/zsh/vendor-completions/_zelkcrypt"],
    }
    for package, wanted in expect.items():
        if package not in debs:
            check("%s: %s is built" % (arch, package), ["no such package among %r" % sorted(debs)])
            continue
        files = deb_files(debs[package])
        faults = ["missing " + w for w in wanted if w not in files]
        others = [n for n, d in debs.items() if n != package]
        for other in others:
            faults += ["%s also in %s" % (w, other) for w in wanted if w in deb_files(debs[other])]
        check("%s: %s holds its files and no other package does" % (arch, package), faults)
    version = deb_field(debs["libzelkcrypt1"], "Version") if "libzelkcrypt1" in debs else "?"
    for package, deb in sorted(debs.items()):
        depends = deb_field(deb, "Depends")
        files = deb_files(deb)
        faults = ["no " + name for name in ("copyright", "changelog.Debian.gz")
                  if "/usr/share/doc/%s/%s" % (package, name) not in files]
        # The development files hold the link to the shared library and need it;
        # every other package carries its code (the command and the plug-ins are
        # built on the static library), so it names only system libraries, with
        # the versions its code needs. The static library is C++ inside: a C
        # compiler's driver links it only with the C++ library's development
        # files present.
        if package == "libzelkcrypt-dev":
            if "libzelkcrypt1 (= %s)" % version not in depends:
                faults.append("Depends lacks libzelkcrypt1 (= %s): %s" % (version, depends))
            if not re.search(r"\blibstdc\+\+-\d+-dev\b", depends):
                faults.append("Depends lacks libstdc++-N-dev: " + depends)
        else:
            faults += ["Depends lacks %s (>= ...): %s" % (name, depends)
                       for name in ("libc6", "libstdc++6", "libgcc-s1")
                       if not re.search(r"(^|, )%s \(>= [0-9.]+\)(,|$)" % re.escape(name), depends)]
            faults += ["Depends names a cross or foreign package: " + depends] if re.search(
                r"-cross\b|:", depends) else []
        check("%s: %s: licence and dependencies (%s)" % (arch, package, depends), faults)
    if "zelkcrypt" in debs:
        relations = {field: deb_field(debs["zelkcrypt"], field) for field in ("Recommends", "Suggests")}
        check("%s: zelkcrypt recommends bash-completion and suggests man-db (%r)" % (arch, relations),
              [] if relations == {"Recommends": "bash-completion", "Suggests": "man-db"} else ["fields"])
        page = deb_read(debs["zelkcrypt"], "/usr/share/man/man1/zelkcrypt.1.gz")
        pages[arch] = page
        # gzip -9n: no file name (flag 0x08) and no time in the header.
        check("%s: the manual page is compressed without a name or a time in its header" % arch,
              [] if page[:3] == b"\x1f\x8b\x08" and not page[3] & 0x08 and page[4:8] == bytes(4)
              and gzip.decompress(page).startswith(b".\\\"") else ["header %r" % page[:10]])
    if "libzelkcrypt-dev" in debs:
        pc = deb_read(debs["libzelkcrypt-dev"], usr_lib + "/pkgconfig/zelkcrypt.pc").decode()
        wanted = ["prefix=/usr", "libdir=${prefix}/" + libdir, "includedir=${prefix}/include"]
        check(arch + ": the pkg-config file names plain paths",
              [w + " missing" for w in wanted if w not in pc.splitlines()])
    if "libzelkcrypt1" in debs:
        control = subprocess.run(["dpkg-deb", "-I", debs["libzelkcrypt1"], "shlibs"],
                                 capture_output=True, text=True).stdout
        check(arch + ": libzelkcrypt1 declares its soname (shlibs)",
              [] if control.startswith("libzelkcrypt 1 libzelkcrypt1") else ["shlibs: %r" % control])

    # lintian: no errors, and no warnings but those kept for a reason.
    KEPT_WARNINGS = {
        "initial-upload-closes-no-bugs": "the packages are not uploaded to Debian: no bug to close",
        "maintscript-calls-ldconfig": "CPack writes postinst and postrm calling ldconfig for every "
                                      "library in /usr/lib; the dpkg trigger beside them does the same",
    }
    for package, deb in sorted(debs.items()):
        run = subprocess.run(["lintian", "--tag-display-limit", "0", deb], capture_output=True, text=True)
        tags = re.findall(r"^([EW]): \S+: (\S+)", run.stdout, re.M)
        check("lintian on %s (%s): no errors, no warnings but the kept ones" % (package, arch),
              ["%s: %s" % tag for tag in tags if tag[0] == "E" or tag[1] not in KEPT_WARNINGS])

# help2man wrote the arm64 page from the command run under qemu: the help is
# the same on every processor, and so must the page be.
check("the manual page is the same in every architecture's package",
      [] if len(pages) == len(ARCHITECTURES) and len(set(pages.values())) == 1
      else ["%s: %d bytes" % (a, len(p)) for a, p in sorted(pages.items())])

# The Python wheel: the package, its module, stub and py.typed, the licence,
# every entry at the commit's time.
wheels = glob.glob(os.path.join(dist, "zelkcrypt-*-cp311-cp311-*.whl"))
faults = [] if len(wheels) == 1 else ["found %r" % wheels]
if len(wheels) == 1:
    # Tagged as auditwheel would tag it: manylinux_X_Y for the highest glibc
    # version its module needs, which carries its C++ run time.
    tag = re.search(r"-(manylinux_(\d+)_(\d+)_x86_64)\.whl$", wheels[0])
    if not tag:
        faults.append("the wheel's tag is not manylinux_X_Y_x86_64: " + os.path.basename(wheels[0]))
    else:
        with zipfile.ZipFile(wheels[0]) as wheel:
            for info in wheel.infolist():
                data = wheel.read(info)
                if data[:4] == b"\x7fELF":
                    faults += elf_faults(info.filename, data, (int(tag.group(2)), int(tag.group(3))))
            wheel_file = [wheel.read(n).decode() for n in wheel.namelist() if n.endswith(".dist-info/WHEEL")]
        if not wheel_file or "Tag: cp311-cp311-%s" % tag.group(1) not in wheel_file[0].splitlines():
            faults.append("WHEEL names another tag: %r" % wheel_file)
        # RECORD, rewritten with the tag, still names every entry's digest and size.
        with zipfile.ZipFile(wheels[0]) as wheel:
            record = [n for n in wheel.namelist() if n.endswith(".dist-info/RECORD")]
            lines = wheel.read(record[0]).decode().splitlines() if record else []
            listed = {line.rsplit(",", 2)[0]: line for line in lines}
            for name in wheel.namelist():
                if name not in listed:
                    faults.append("RECORD lacks " + name)
                elif name not in record and listed[name] != elf_needs.record_line(name, wheel.read(name)):
                    faults.append("RECORD is wrong for " + name)
if len(wheels) == 1:
    with zipfile.ZipFile(wheels[0]) as wheel:
        names = wheel.namelist()
        for wanted in (r"zelkcrypt/__init__\.py", r"zelkcrypt/_zelkcrypt\.pyi", r"zelkcrypt/py\.typed",
                       r"zelkcrypt/_zelkcrypt\.cpython-311-x86_64-linux-gnu\.so",
                       r"zelkcrypt-[^/]*\.dist-info/LICENSE"):
            if not any(re.fullmatch(wanted, n) for n in names):
                faults.append("the wheel lacks " + wanted)
        when = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).timetuple()[:5]
        faults += ["%s: %r" % (i.filename, i.date_time) for i in wheel.infolist()
                   if i.date_time[:5] != when]
check("one Python wheel with the module, stub, py.typed and licence", faults)

# The README names the tarballs and the wheel as they are made (the wheel's
# tag follows from its code, so a change there must reach the README).
readme = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")).read()
named = [os.path.basename(f) for f in glob.glob(os.path.join(dist, "zelkcrypt-*.tar.gz")) + wheels]
check("the README names the tarballs and the wheel (%s)" % ", ".join(sorted(named)),
      ["README.md does not name " + n for n in named if n not in readme])

# SHA256SUMS: every other file of dist/, each sum right.
faults = []
listed = {}
sums = os.path.join(dist, "SHA256SUMS")
if os.path.exists(sums):
    for line in open(sums):
        digest, name = line.split()
        listed[name] = digest
present = sorted(n for n in os.listdir(dist) if n != "SHA256SUMS")
if sorted(listed) != present:
    faults.append("lists %r, dist/ has %r" % (sorted(listed), present))
for name, digest in listed.items():
    path = os.path.join(dist, name)
    if os.path.exists(path) and hashlib.sha256(open(path, "rb").read()).hexdigest() != digest:
        faults.append(name + ": wrong sum")
check("SHA256SUMS covers every release file", faults)

print("%d passed, %d failed" % (results.count(True), results.count(False)))
sys.exit(0 if all(results) else 1)
