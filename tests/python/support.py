"""Shared pieces of the Python module's tests: the C library through ctypes,
as the reference that the module must match."""
import ctypes
import os

LIBRARY = os.environ["ZELKCRYPT_LIBRARY"]

_lib = ctypes.CDLL(LIBRARY)
for _name in ("blowfish", "des", "des3", "aes"):
    for _way in ("enc", "dec"):
        _fn = getattr(_lib, f"{_name}{_way}str")
        _fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        _fn.restype = ctypes.c_char_p
for _way in ("enc", "dec"):
    _fn = getattr(_lib, f"blowfish{_way}striv")
    _fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32]
    _fn.restype = ctypes.c_char_p
for _way in ("enc", "dec"):
    _fn = getattr(_lib, f"blowfish{_way}file")
    _fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
    _fn.restype = ctypes.c_ubyte


def c_encrypt(cipher, text, passphrase, iv=None):
    """The C export's Base64 text (bytes) for |text| up to its first zero."""
    if iv is None:
        return getattr(_lib, f"{cipher}encstr")(text, passphrase)
    return _lib.blowfishencstriv(text, passphrase, iv)


def c_decrypt(cipher, text, passphrase, iv=None):
    """The C export's plaintext, which ends at its first zero byte."""
    if iv is None:
        return getattr(_lib, f"{cipher}decstr")(text, passphrase)
    return _lib.blowfishdecstriv(text, passphrase, iv)


def c_encrypt_file(source, dest, passphrase):
    """blowfishencfile's result, 1 or 0."""
    return _lib.blowfishencfile(source, dest, passphrase)
