"""Passphrase-based encryption of texts and files, byte for byte as the
zelkcrypt C library (and the DLL it replaces) does it.

    >>> import zelkcrypt
    >>> secret = zelkcrypt.encrypt_text("Attack at dawn", "my passphrase")
    >>> zelkcrypt.decrypt_text(secret, "my passphrase")
    b'Attack at dawn'

A str argument is taken as its UTF-8 bytes; data made by Windows callers of
the DLL used their ANSI code page, so pass such texts as s.encode("cp1252")
(or the code page they used).

The functions pickle by name, so process pools and Dask ship them to their
workers; a Cipher does not (its key stays in its process): make one per
worker. The module works in the main interpreter only.
"""

import sys

from . import _zelkcrypt

# The extension refuses a sub-interpreter when it is first loaded there;
# once the main interpreter has loaded it, Python hands other interpreters a
# copy of it without loading it again, so the package asks the copy.
if not _zelkcrypt._in_main_interpreter():
    del sys.modules[_zelkcrypt.__name__]
    raise ImportError("zelkcrypt works in the main interpreter only, not in a sub-interpreter")

from ._zelkcrypt import (  # noqa: E402
    CIPHERS,
    Cipher,
    __version__,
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
