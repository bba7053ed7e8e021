"""The C exports through ctypes, and the table of cases on which the SQL
functions must give the exports' results."""
import ctypes

# (name, direction, takes an iv), in the order of the export table.
FUNCTIONS = (
    ("blowfishencstr", "enc", False), ("blowfishdecstr", "dec", False),
    ("blowfishencstriv", "enc", True), ("blowfishdecstriv", "dec", True),
    ("desencstr", "enc", False), ("desdecstr", "dec", False),
    ("des3encstr", "enc", False), ("des3decstr", "dec", False),
    ("aesencstr", "enc", False), ("aesdecstr", "dec", False),
)
DECRYPTING = tuple(name for name, direction, _ in FUNCTIONS if direction == "dec")

# Empty, short, characters above ASCII (UTF-8), 4 KiB.
TEXTS = {
    "empty": b"",
    "short": b"Attack at dawn",
    "high": "Grüße, ¿qué tal? Ωμέγα ☃ 𝄞".encode(),
    "4KiB": bytes(32 + (i * 7) % 95 for i in range(4096)),
}
# Bytes that are no text in UTF-8: every byte from 0x80 up.
RAW_HIGH = bytes(range(0x80, 0x100))
PASSPHRASES = (b"", b"correct horse", "pässwörd ☃".encode())
IVS = (0, 0x89ABCDEF)


class Exports:
    """The library's ten text exports, called directly."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        for name, _, takes_iv in FUNCTIONS:
            function = getattr(self.lib, name)
            function.argtypes = [ctypes.c_char_p] * 2 + ([ctypes.c_uint32] if takes_iv else [])
            function.restype = ctypes.c_char_p

    def call(self, name, text, passphrase, iv=None):
        args = (text, passphrase) + ((iv,) if iv is not None else ())
        return getattr(self.lib, name)(*args)

    def encrypting_twin(self, name):
        return name.replace("dec", "enc")

    def cases(self, texts=None):
        """Yields (function, text name, passphrase, iv, argument, expected)
        for every function, text and passphrase (and vector): a decrypting
        function gets what its encrypting twin made of the text."""
        for name, direction, takes_iv in FUNCTIONS:
            for text_name, text in (texts or TEXTS).items():
                for passphrase in PASSPHRASES:
                    for iv in IVS if takes_iv else (None,):
                        argument = text
                        if direction == "dec":
                            argument = self.call(self.encrypting_twin(name), text, passphrase, iv)
                        expected = self.call(name, argument, passphrase, iv)
                        yield name, text_name, passphrase, iv, argument, expected
