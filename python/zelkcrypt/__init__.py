"""Passphrase-based encryption of texts and files, byte for byte as the
zelkcrypt C library (and the DLL it replaces) does it.

    >>> import zelkcrypt
    >>> secret = zelkcrypt.encrypt_text("Attack at dawn", "my passphrase")
    >>> zelkcrypt.decrypt_text(secret, "my passphrase")
    b'Attack at dawn'

A str argument is taken as its UTF-8 bytes; data made by Windows callers of
the DLL used their ANSI code page, so pass such texts as s.encode("cp1252")
(or the code page they used).
"""

from ._zelkcrypt import (
    CIPHERS,
    Cipher,
    decrypt_file,
    decrypt_text,
    encrypt_file,
    encrypt_text,
)

__all__ = [
    "CIPHERS",
    "Cipher",
    "decrypt_file",
    "decrypt_text",
    "encrypt_file",
    "encrypt_text",
]
