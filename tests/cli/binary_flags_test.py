"""Reads the built binaries and fails when a hardening flag is missing.

  binary_flags_test.py elf READELF X86 BINARY...   Linux: every compile flag
      recorded in the objects, stack-protector and fortified calls imported,
      full RELRO, immediate binding, and PIE for executables
  binary_flags_test.py pe OBJDUMP BINARY...        Windows: ASLR, DEP, and
      high-entropy addresses for 64-bit images
"""
import re
import subprocess
import sys


def output(*args):
    return subprocess.run(args, capture_output=True, check=True, text=True).stdout


def check_elf(readelf, x86, binary):
    missing = []
    header = output(readelf, "-hW", binary)
    dynamic = output(readelf, "-dW", binary)
    segments = output(readelf, "-lW", binary)
    symbols = output(readelf, "--dyn-syms", "-W", binary)
    # One line per distinct compile command; every one must hold every flag.
    recorded = output(readelf, "-p", ".GCC.command.line", binary)
    commands = [line for line in recorded.splitlines() if re.search(r"\]\s+GNU ", line)]
    if not commands:
        missing.append("recorded compile switches (-frecord-gcc-switches)")
    flags = ["-fstack-protector-strong", "-fstack-clash-protection"]
    if x86:
        flags.append("-fcf-protection")
    for flag in flags:
        if any(flag not in command for command in commands):
            missing.append(flag)
    if "__stack_chk_fail" not in symbols:
        missing.append("stack protector calls (__stack_chk_fail)")
    if not re.search(r"\b__\w+_chk@", symbols):
        missing.append("fortified calls (-D_FORTIFY_SOURCE=2: no __*_chk import)")
    if "GNU_RELRO" not in segments:
        missing.append("-z relro (no GNU_RELRO segment)")
    if not re.search(r"\(FLAGS\)\s+.*BIND_NOW", dynamic) and not re.search(r"FLAGS_1.*\bNOW\b", dynamic):
        missing.append("-z now (no BIND_NOW)")
    if "EXEC (Executable file)" in header:
        missing.append("PIE (the executable has a fixed address)")
    if "Position-Independent Executable" in header and not re.search(r"FLAGS_1.*\bPIE\b", dynamic):
        missing.append("PIE flag")
    return missing


def check_pe(objdump, binary):
    headers = output(objdump, "-p", binary)
    wanted = ["DYNAMIC_BASE", "NX_COMPAT"]
    if re.search(r"^Magic\s+020b", headers, re.M):  # PE32+: a 64-bit image
        wanted.append("HIGH_ENTROPY_VA")
    block = re.search(r"^DllCharacteristics\s+\w+\n((?:\s+\S.*\n)*)", headers, re.M)
    present = block.group(1) if block else ""
    return [flag for flag in wanted if flag not in present]


def main():
    kind, tool = sys.argv[1], sys.argv[2]
    if kind == "elf":
        x86 = sys.argv[3] == "1"
        binaries = sys.argv[4:]
    else:
        binaries = sys.argv[3:]
    failed = False
    for binary in binaries:
        missing = check_elf(tool, x86, binary) if kind == "elf" else check_pe(tool, binary)
        print("%s: %s" % (binary, "missing " + ", ".join(missing) if missing else "all flags present"))
        failed = failed or bool(missing)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
