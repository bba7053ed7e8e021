# Calling the library from Python on Linux, as the README shows it.
import ctypes

lib = ctypes.CDLL("build/release/libzelkcrypt.so")
for name in ("aesencstr", "aesdecstr"):
    function = getattr(lib, name)
    function.argtypes = (ctypes.c_char_p, ctypes.c_char_p)
    function.restype = ctypes.c_char_p  # the library owns the text; ctypes copies it

sealed = lib.aesencstr(b"Hello, world", b"my passphrase")
print(sealed.decode())
print(lib.aesdecstr(sealed, b"my passphrase").decode())
