#!/usr/bin/env python3
"""Checks Windows binaries as they ship: no debug sections or symbol table,
no link time, none of the given build paths inside, a version resource with
every string Windows shows (its own file name, the project's company and
copyright); with --version-of, the DLL's and every file's version resource and
the command's --version name the same version.

  pe_release_test.py [--forbid PATH]... [--version-of DLL COMMAND... --] FILE...
"""
import os
import subprocess
import sys

from pe_file import PeFile

COMPANY = "the zelkcrypt authors"
COPYRIGHT = "Copyright (c) 2026 the zelkcrypt authors"


def check_as_shipped(path, forbidden):
    pe = PeFile(path)
    faults = []
    if pe.debug_sections():
        faults.append("debug sections %s" % pe.debug_sections())
    if pe.symbol_table or pe.symbol_count:
        faults.append("a symbol table of %d entries" % pe.symbol_count)
    if pe.link_time:
        faults.append("a link time in the header (%d)" % pe.link_time)
    for text in forbidden:
        for form in (text.encode(), text.encode("utf-16-le"), text.replace("/", "\\").encode()):
            if form in pe.data:
                faults.append("the build path %r" % text)
                break
    strings = pe.version_strings()
    missing = [key for key in PeFile.VERSION_KEYS if not strings.get(key)]
    if missing:
        faults.append("version resource lacks %s" % ", ".join(missing))
    wanted = {"CompanyName": COMPANY, "LegalCopyright": COPYRIGHT, "ProductName": "zelkcrypt",
              "OriginalFilename": os.path.basename(path)}
    faults += ["%s is %r, not %r" % (key, strings[key], value) for key, value in wanted.items()
               if strings.get(key, value) != value]
    versions = {strings.get("FileVersion"), strings.get("ProductVersion"), pe.fixed_version()}
    if len(versions) != 1:
        faults.append("versions differ: %r" % versions)
    return faults


def check_version(dll, command, files):
    pe = PeFile(dll)
    strings = pe.version_strings()
    out = subprocess.run(command + ["--version"], capture_output=True, text=True, timeout=120)
    said = out.stdout.split()
    versions = {"FileVersion": strings.get("FileVersion"),
                "ProductVersion": strings.get("ProductVersion"),
                "numeric file version": pe.fixed_version(),
                "--version": said[-1] if out.returncode == 0 and said else None}
    versions.update({os.path.basename(f): PeFile(f).version_strings().get("FileVersion")
                     for f in files})
    print("versions:", versions)
    if None in versions.values() or len(set(versions.values())) != 1:
        return ["the versions differ or one is missing: %r" % versions]
    return []


def main(args):
    forbidden, files, version_of, command = [], [], None, None
    while args:
        arg = args.pop(0)
        if arg == "--forbid":
            forbidden.append(args.pop(0))
        elif arg == "--version-of":
            version_of = args.pop(0)
            cut = args.index("--")
            command, args = args[:cut], args[cut + 1:]
        else:
            files.append(arg)
    passed = failed = 0
    checks = [(f, lambda f=f: check_as_shipped(f, forbidden)) for f in files]
    if version_of:
        checks.append((version_of + " version", lambda: check_version(version_of, command, files)))
    for name, check in checks:
        faults = check()
        for fault in faults:
            print("%s: %s" % (name, fault))
        print("%s: %s" % (name, "FAILED" if faults else "ok"))
        failed += bool(faults)
        passed += not faults
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
