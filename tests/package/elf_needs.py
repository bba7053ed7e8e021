#!/usr/bin/env python3
"""What an ELF file needs of the system that loads it, read as auditwheel
reads it: the shared libraries it names (DT_NEEDED) and the symbol versions it
needs of each (GLIBC_2.28, GLIBCXX_3.4.30, ...), from readelf, which reads
every processor's files. The release-file checks use it, and so does the
wheel's tag:

  elf_needs.py retag WHEEL...   renames each linux_<arch> wheel to the
                                manylinux_X_Y_<arch> that its glibc versions
                                require, its WHEEL and RECORD rewritten, every
                                other entry as it was (same bytes, same times)
"""
import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zipfile


def needs(path):
    """(needed libraries, {version name}) of one ELF file."""
    dynamic = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True,
                             check=True).stdout
    libraries = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    versions = subprocess.run(["readelf", "-V", "-W", path], capture_output=True, text=True,
                              check=True).stdout
    # Only the "Version needs" section: what the file asks of others.
    needed = versions.split("Version needs section", 1)
    names = set(re.findall(r"Name: ([A-Za-z_]+[0-9][0-9.]*)", needed[1])) if len(needed) == 2 else set()
    return libraries, names


def highest_glibc(names):
    """The highest GLIBC_X.Y among the names, as (X, Y), or None."""
    found = [tuple(int(p) for p in n[len("GLIBC_"):].split(".")[:2])
             for n in names if re.fullmatch(r"GLIBC_[0-9]+(\.[0-9]+)+", n)]
    return max(found) if found else None


def is_elf(data):
    return data[:4] == b"\x7fELF"


def wheel_elves(wheel):
    """(name, needs) of every ELF file in a wheel."""
    out = []
    with zipfile.ZipFile(wheel) as archive, tempfile.TemporaryDirectory() as work:
        for info in archive.infolist():
            data = archive.read(info)
            if is_elf(data):
                path = os.path.join(work, "elf")
                with open(path, "wb") as f:
                    f.write(data)
                out.append((info.filename, needs(path)))
    return out


def manylinux_tag(wheel):
    """The manylinux_X_Y_<arch> platform tag a wheel's ELF files require."""
    arch = re.search(r"-linux_([a-z0-9_]+)\.whl$", wheel).group(1)
    highest = max([highest_glibc(n) or (2, 17) for _, (_, n) in wheel_elves(wheel)] or [(2, 17)])
    return "manylinux_%d_%d_%s" % (highest + (arch,))


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def retag(wheel):
    platform = manylinux_tag(wheel)
    target = re.sub(r"linux_[a-z0-9_]+\.whl$", platform + ".whl", wheel)
    with zipfile.ZipFile(wheel) as source:
        entries = [(info, source.read(info)) for info in source.infolist()]
    changed = {}
    for info, data in entries:
        if info.filename.endswith(".dist-info/WHEEL"):
            text = re.sub(r"^(Tag: [^-\n]+-[^-\n]+-)linux_[a-z0-9_]+$", r"\g<1>" + platform,
                          data.decode(), flags=re.M)
            changed[info.filename] = text.encode()
    for info, data in entries:
        if info.filename.endswith(".dist-info/RECORD"):
            lines = []
            for line in data.decode().splitlines():
                name = line.rsplit(",", 2)[0]
                lines.append(record_line(name, changed[name]) if name in changed else line)
            changed[info.filename] = ("\n".join(lines) + "\n").encode()
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w") as out:
        for info, data in entries:
            out.writestr(info, changed.get(info.filename, data))
    os.replace(partial, target)
    if target != wheel:
        os.remove(wheel)
    print(target)


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "retag":
        sys.exit(__doc__)
    for path in sys.argv[2:]:
        retag(path)
