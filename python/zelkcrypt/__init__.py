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

import functools
import importlib
from typing import TYPE_CHECKING, Optional


def _refuse_sub_interpreters() -> None:
    # The extension refuses a sub-interpreter when it is first loaded there;
    # once the main interpreter has loaded it, Python hands other
    # interpreters a copy of it without asking, so the package asks here.
    try:
        interpreters = importlib.import_module("_xxsubinterpreters")
    except ImportError:
        return
    if interpreters.get_current() != interpreters.get_main():
        raise ImportError("zelkcrypt works in the main interpreter only, not in a sub-interpreter")


_refuse_sub_interpreters()

from . import _zelkcrypt  # noqa: E402
from ._zelkcrypt import CIPHERS, Cipher  # noqa: E402


class _Function(functools.partial):  # type: ignore[type-arg]
    """A function of this package that calls the extension's own. pickle
    ships a function by its module and name, and the extension's functions
    name no module it could import them from; a partial object adds no
    Python frame to a call."""

    __slots__ = ()

    def __reduce__(self) -> str:
        return self.func.__name__

    @property
    def __name__(self) -> str:
        return self.func.__name__

    @property
    def __doc__(self) -> Optional[str]:  # type: ignore[override]
        return self.func.__doc__

    def __repr__(self) -> str:
        return f"<function zelkcrypt.{self.func.__name__}>"


if TYPE_CHECKING:  # the stub's signatures
    from ._zelkcrypt import decrypt_file, decrypt_text, encrypt_file, encrypt_text
else:
    encrypt_text = _Function(_zelkcrypt.encrypt_text)
    decrypt_text = _Function(_zelkcrypt.decrypt_text)
    encrypt_file = _Function(_zelkcrypt.encrypt_file)
    decrypt_file = _Function(_zelkcrypt.decrypt_file)

__all__ = [
    "CIPHERS",
    "Cipher",
    "decrypt_file",
    "decrypt_text",
    "encrypt_file",
    "encrypt_text",
]
