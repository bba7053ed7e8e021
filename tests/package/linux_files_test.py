#!/usr/bin/env python3
"""The Linux release files in dist/ as they should be, read without
installing them: the .tar.gz install tree (sorted, every entry at the
commit's time), the Debian split with its dependencies and licence files,
the Python wheel, and SHA256SUMS over everything.

  linux_files_test.py DIST
"""
import datetime
import glob
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import zipfile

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


def deb_files(deb):
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout
    return [line.split(None, 5)[5].split(" -> ")[0].lstrip(".") for line in listing.splitlines()]


epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
    ["git", "log", "-1", "--format=%ct"], capture_output=True, text=True,
    cwd=os.path.dirname(os.path.abspath(__file__))).stdout)

# The install tree: what a C caller and a shell user need, in sorted order.
tarballs = glob.glob(os.path.join(dist, "zelkcrypt-*-linux-*.tar.gz"))
check("one Linux .tar.gz", [] if len(tarballs) == 1 else ["found %r" % tarballs])
if len(tarballs) == 1:
    with tarfile.open(tarballs[0]) as tar:
        members = tar.getmembers()
    top = os.path.basename(tarballs[0])[:-len(".tar.gz")]
    names = [m.name for m in members]
    want = ["bin/zelkcrypt", "include/zelkcrypt.h", "lib/libzelkcrypt.so.1.0.0",
            "lib/libzelkcrypt.so.1", "lib/libzelkcrypt.so", "lib/libzelkcrypt.a",
            "lib/cmake/zelkcrypt/zelkcryptConfig.cmake", "lib/pkgconfig/zelkcrypt.pc",
            "share/doc/zelkcrypt/copyright"]
    check("the .tar.gz holds the install tree",
          ["missing " + w for w in want if top + "/" + w not in names])
    links = {m.name[len(top) + 1:]: m.linkname for m in members if m.issym()}
    check("the .tar.gz has the soname links",
          [] if links.get("lib/libzelkcrypt.so.1") == "libzelkcrypt.so.1.0.0" and
          links.get("lib/libzelkcrypt.so") == "libzelkcrypt.so.1" else ["links: %r" % links])
    check("the .tar.gz lists its entries sorted", [] if names == sorted(names) else ["unsorted"])
    check("every .tar.gz entry has the commit's time",
          ["%s at %d" % (m.name, m.mtime) for m in members if m.mtime != epoch])

# The Debian split: library, development files, command, each with its licence.
debs = {deb_field(d, "Package"): d for d in glob.glob(os.path.join(dist, "*.deb"))}
expect = {
    "libzelkcrypt1": ["/usr/lib/libzelkcrypt.so.1", "/usr/lib/libzelkcrypt.so.1.0.0"],
    "libzelkcrypt-dev": ["/usr/include/zelkcrypt.h", "/usr/lib/libzelkcrypt.so",
                         "/usr/lib/libzelkcrypt.a", "/usr/lib/pkgconfig/zelkcrypt.pc",
                         "/usr/lib/cmake/zelkcrypt/zelkcryptConfig.cmake"],
    "zelkcrypt": ["/usr/bin/zelkcrypt"],
}
for package, wanted in expect.items():
    if package not in debs:
        check(package + " is built", ["no such package among %r" % sorted(debs)])
        continue
    files = deb_files(debs[package])
    faults = ["missing " + w for w in wanted if w not in files]
    others = [n for n, d in debs.items() if n != package]
    for other in others:
        faults += ["%s also in %s" % (w, other) for w in wanted if w in deb_files(debs[other])]
    check(package + " holds its files and no other package does", faults)
version = deb_field(debs["libzelkcrypt1"], "Version") if "libzelkcrypt1" in debs else "?"
for package, deb in sorted(debs.items()):
    depends = deb_field(deb, "Depends")
    faults = [] if "/usr/share/doc/%s/copyright" % package in deb_files(deb) else ["no copyright"]
    # The development files hold the link to the shared library and need it;
    # every other package carries its code (the command and the plug-ins are
    # built on the static library), so shlibdeps names only system libraries.
    if package == "libzelkcrypt-dev":
        if "libzelkcrypt1 (= %s)" % version not in depends:
            faults.append("Depends lacks libzelkcrypt1 (= %s): %s" % (version, depends))
    else:
        faults += [] if re.search(r"\blibc6 \(>=", depends) else ["Depends lacks libc6: " + depends]
    check("%s: licence and dependencies (%s)" % (package, depends), faults)
if "libzelkcrypt1" in debs:
    control = subprocess.run(["dpkg-deb", "-I", debs["libzelkcrypt1"], "shlibs"],
                             capture_output=True, text=True).stdout
    check("libzelkcrypt1 declares its soname (shlibs)",
          [] if control.startswith("libzelkcrypt 1 libzelkcrypt1") else ["shlibs: %r" % control])

# The Python wheel: the package, its module, stub and py.typed, the licence,
# every entry at the commit's time.
wheels = glob.glob(os.path.join(dist, "zelkcrypt-*-cp311-cp311-linux_x86_64.whl"))
faults = [] if len(wheels) == 1 else ["found %r" % wheels]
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
