"""What the release checks read from a Windows PE file (DLL or EXE): its
section names, symbol table and link time, and its version resource."""
import struct


class PeFile:
    """PeFile reads the headers of one PE image held in memory."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:2] != b"MZ":
            raise ValueError(path + ": not a PE file")
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(path + ": no PE signature")
        (_, sections, self.link_time, self.symbol_table, self.symbol_count, optional_size,
         _) = struct.unpack_from("<HHIIIHH", self.data, pe + 4)
        table = pe + 24 + optional_size
        # A name of the form /N points into the COFF string table: a long
        # name such as .debug_info, which only an unstripped file has.
        self.section_names = [self.data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode()
                              for i in range(sections)]

    def debug_sections(self):
        """debug_sections lists the sections that only a debugger needs."""
        return [n for n in self.section_names if n.startswith((".debug", "/", ".stab"))]

    VERSION_KEYS = ("CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                    "OriginalFilename", "ProductName", "ProductVersion")

    def version_strings(self):
        """version_strings maps the keys of the version resource's strings
        (VERSION_KEYS) that it holds to their values."""
        found = {}
        for key in self.VERSION_KEYS:
            at = self.data.find((key + "\0").encode("utf-16-le"))
            if at < 0:
                continue
            at += 2 * (len(key) + 1)
            while self.data[at:at + 2] == b"\0\0":
                at += 2
            end = at
            while self.data[end:end + 2] != b"\0\0":
                end += 2
            found[key] = self.data[at:end].decode("utf-16-le")
        return found

    def fixed_version(self):
        """fixed_version is the numeric file version, major.minor.patch, or None."""
        at = self.data.find(struct.pack("<I", 0xFEEF04BD))
        if at < 0:
            return None
        most, least = struct.unpack_from("<II", self.data, at + 8)
        return "%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16)
