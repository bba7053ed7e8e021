"""Types of the zelkcrypt extension module."""

import os
from types import TracebackType
from typing import Callable, Final, Literal, Optional, Tuple, Type, Union

# The cipher names, in the order of CIPHERS.
_CipherName = Literal["blowfish", "des", "des3", "aes"]
# Any bytes-like object is taken; these are the common ones.
_Text = Union[str, bytes, bytearray, memoryview]
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

CIPHERS: Final[Tuple[str, str, str, str]]
__version__: Final[str]

def encrypt_text(text: _Text, passphrase: _Text, cipher: _CipherName = "aes", *,
                 iv: Optional[int] = None) -> str:
    """Return the Base64 text of `text` encrypted with `cipher`, keyed from
    `passphrase`; `iv` (0..2**32-1) for "blowfish" only."""

def decrypt_text(text: _Text, passphrase: _Text, cipher: _CipherName = "aes", *,
                 iv: Optional[int] = None) -> bytes:
    """Return the bytes that the Base64 `text` decrypts to, whole."""

def encrypt_file(source: _Path, dest: _Path, passphrase: _Text, *,
                 progress: Optional[Callable[[int, int], object]] = None,
                 in_place: bool = False) -> None:
    """Encrypt the file `source` into `dest` (Blowfish, same length); a
    failure raises the matching OSError subclass."""

def decrypt_file(source: _Path, dest: _Path, passphrase: _Text, *,
                 progress: Optional[Callable[[int, int], object]] = None,
                 in_place: bool = False) -> None:
    """Decrypt the file `source`, made by encrypt_file, into `dest`."""

def _in_main_interpreter() -> bool: ...

class Cipher:
    """A text cipher keyed once; its key material is erased on close."""

    def __init__(self, cipher: _CipherName, passphrase: _Text, *,
                 iv: Optional[int] = None) -> None: ...
    def encrypt_text(self, text: _Text) -> str:
        """Return the Base64 text of `text` encrypted with this key."""
    def decrypt_text(self, text: _Text) -> bytes:
        """Return the bytes that the Base64 `text` decrypts to."""
    def close(self) -> None:
        """Erase the key material; later calls raise ValueError."""
    @property
    def closed(self) -> bool:
        """True once the key material has been erased."""
    @property
    def name(self) -> _CipherName:
        """The cipher's name, one of CIPHERS."""
    def __enter__(self) -> "Cipher": ...
    def __exit__(self, exc_type: Optional[Type[BaseException]],
                 exc: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> Literal[False]: ...
