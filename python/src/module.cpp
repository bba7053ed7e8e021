// The CPython extension zelkcrypt._zelkcrypt: the library's text and file
// operations for Python, with the GIL released while they work.
#include <pybind11/pybind11.h>

#include <cstring>
#include <optional>
#include <string>

#include "framework/cipher.h"
#include "framework/wiped_string.h"
#include "python/src/arguments.h"
#include "python/src/files.h"
#include "python/src/text.h"

namespace zelkcrypt::python {
namespace {

const std::uint32_t* IvPointer(const std::optional<std::uint32_t>& iv) {
  return iv ? &*iv : nullptr;
}

// ToStr returns the Base64 text as str. It is ASCII by construction, so it
// is copied into a one-byte str without the check that decoding would make.
py::str ToStr(const std::string& text) {
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (s == nullptr) throw py::error_already_set();
  std::memcpy(PyUnicode_1BYTE_DATA(s), text.data(), text.size());
  return py::reinterpret_steal<py::str>(s);
}

// ToBytes copies a decrypted text out to Python. The C++ copy is a
// WipedString: decrypted text is a secret once Python has its own.
py::bytes ToBytes(const WipedString& plain) {
  return py::bytes(plain.c_str(), plain.size());
}

// TextArgs are the checked arguments of a one-shot text call.
struct TextArgs {
  TextAlgorithm kind;
  std::optional<std::uint32_t> iv;
  ByteArg text;
  ByteArg passphrase;
  std::string_view key;

  TextArgs(py::handle text_arg, py::handle passphrase_arg, py::handle cipher, py::handle iv_arg)
      : kind(ParseCipher(cipher)),
        iv(ParseIv(iv_arg, kind)),
        text(text_arg, "text"),
        passphrase(passphrase_arg, "passphrase"),
        key(CheckPassphrase(passphrase)) {}

  std::string Run(Direction direction) const {
    const py::gil_scoped_release release;
    return RunText(kind, direction, text.view(), key, IvPointer(iv));
  }
};

py::str EncryptText(py::handle text, py::handle passphrase, py::handle cipher, py::handle iv) {
  return ToStr(TextArgs(text, passphrase, cipher, iv).Run(Direction::kEncrypt));
}

py::bytes DecryptText(py::handle text, py::handle passphrase, py::handle cipher, py::handle iv) {
  const TextArgs args(text, passphrase, cipher, iv);
  const WipedString result(args.Run(Direction::kDecrypt));
  return ToBytes(result);
}

std::unique_ptr<KeyedCipher> MakeKeyedCipher(py::handle cipher, py::handle passphrase,
                                             py::handle iv) {
  const TextAlgorithm kind = ParseCipher(cipher);
  const std::optional<std::uint32_t> value = ParseIv(iv, kind);
  const ByteArg passphrase_bytes(passphrase, "passphrase");
  const std::string_view key = CheckPassphrase(passphrase_bytes);
  const py::gil_scoped_release release;
  return std::make_unique<KeyedCipher>(kind, key, IvPointer(value));
}

py::str CipherEncrypt(KeyedCipher& self, py::handle text) {
  const ByteArg text_bytes(text, "text");
  std::string result;
  {
    const py::gil_scoped_release release;
    result = self.Run(Direction::kEncrypt, text_bytes.view());
  }
  return ToStr(result);
}

py::bytes CipherDecrypt(KeyedCipher& self, py::handle text) {
  const ByteArg text_bytes(text, "text");
  const WipedString result([&] {
    const py::gil_scoped_release release;
    return self.Run(Direction::kDecrypt, text_bytes.view());
  }());
  return ToBytes(result);
}

void CipherClose(KeyedCipher& self) {
  const py::gil_scoped_release release;  // an operation may be running
  self.Close();
}

std::string CipherRepr(const KeyedCipher& self) {
  const std::string name(kTextAlgorithmNames[static_cast<int>(self.kind())]);
  return "<zelkcrypt.Cipher '" + name + "'" + (self.closed() ? " closed>" : ">");
}

constexpr const char* kModuleDoc =
    R"(Passphrase-based encryption of texts and files, byte for byte as the
zelkcrypt C library (and the DLL it replaces) does it.

Texts are encrypted in 8-bit cipher feedback with a key made from the SHA-256
digest of the passphrase and returned as Base64 text; files are encrypted
with Blowfish in cipher-block chaining and keep their length. Nothing is
verified on decryption: a wrong passphrase gives other bytes, not an error.

A str argument is taken as its UTF-8 bytes. Data made by Windows callers of
the DLL used their ANSI code page: pass such texts and passphrases as bytes,
for instance s.encode("cp1252").)";

constexpr const char* kEncryptTextDoc =
    R"(encrypt_text(text, passphrase, cipher="aes", *, iv=None) -> str

Return the Base64 text of `text` encrypted with `cipher`, one of CIPHERS,
keyed from `passphrase`.

`text` and `passphrase` are bytes-like objects or str (taken as UTF-8).
The whole text is encrypted, zero bytes included; the C functions stop at
the first zero byte, so for texts without one the results are identical.
A passphrase may not hold a zero byte (ValueError).

`iv`, for cipher "blowfish" only, is an int in 0..2**32-1 from which the
initialisation vector is made, as blowfishencstriv does; by default the
vector is derived from the key.

Raises TypeError for arguments of the wrong type and ValueError for bad
values. The GIL is released while the text is encrypted.)";

constexpr const char* kDecryptTextDoc =
    R"(decrypt_text(text, passphrase, cipher="aes", *, iv=None) -> bytes

Return the bytes that `text`, a Base64 text made by encrypt_text (or by the
C functions), decrypts to with `cipher` and `passphrase`.

The result is returned whole, zero bytes included. Nothing is verified: a
wrong passphrase, cipher or iv gives other bytes of the same length. The
arguments follow the rules of encrypt_text; `iv` must be the value the text
was encrypted with.)";

constexpr const char* kCipherDoc = R"(Cipher(cipher, passphrase, *, iv=None)

A text cipher keyed once from `passphrase`, for encrypting or decrypting many
texts with the same key without deriving it again for each.

Every call starts from the initialisation vector, so the results are those
of encrypt_text and decrypt_text with the same arguments. The key material is
erased when the cipher is closed, when a with block that uses it ends, or
when the object is collected. A Cipher may be shared between threads; their
calls take turns. The arguments follow the rules of encrypt_text.)";

constexpr const char* kEncryptFileDoc =
    R"(encrypt_file(source, dest, passphrase, *, progress=None) -> None

Encrypt the file `source` into `dest` with Blowfish in cipher-block
chaining, as blowfishencfile does: `dest` gets exactly as many bytes as
`source`, and no header.

`source` and `dest` are str, bytes or os.PathLike paths; `passphrase` is a
bytes-like object or str (UTF-8) without a zero byte. `progress`, if given,
is called on the calling thread with (bytes_done, bytes_total) about every
MiB and at the end; an exception it raises stops further reports and is
raised when the job has ended (the job itself runs to its end).

Every failure raises the matching OSError subclass (FileNotFoundError,
PermissionError, IsADirectoryError, ...) with errno, strerror (the reason
the library knows) and filename (the path that failed). Nothing is printed
and no message box is shown. The GIL is released while the file is
processed.)";

constexpr const char* kDecryptFileDoc =
    R"(decrypt_file(source, dest, passphrase, *, progress=None) -> None

Decrypt the file `source`, made by encrypt_file or blowfishencfile, into
`dest`. A wrong passphrase gives other bytes of the same length, not an
error. The arguments and failures are those of encrypt_file.)";

template <Direction D>
void FileCall(py::handle source, py::handle dest, py::handle passphrase, py::handle progress) {
  RunFile(D, source, dest, passphrase, progress);
}

// DefText and DefFile give each pair of functions its one signature.
template <class Fn>
void DefText(py::module_& m, const char* name, Fn fn, const char* doc) {
  m.def(name, fn, doc, py::arg("text"), py::arg("passphrase"), py::arg("cipher") = "aes",
        py::kw_only(), py::arg("iv") = py::none());
}
template <class Fn>
void DefFile(py::module_& m, const char* name, Fn fn, const char* doc) {
  m.def(name, fn, doc, py::arg("source"), py::arg("dest"), py::arg("passphrase"), py::kw_only(),
        py::arg("progress") = py::none());
}

}  // namespace
}  // namespace zelkcrypt::python

PYBIND11_MODULE(_zelkcrypt, m) {
  namespace py = pybind11;
  using namespace zelkcrypt::python;
  using zelkcrypt::Direction;
  using zelkcrypt::kTextAlgorithmNames;

  m.doc() = kModuleDoc;
  // The docstrings give the signatures as users write them; pybind11's own
  // would show every argument as a "handle".
  py::options options;
  options.disable_function_signatures();
  // Key set-up fails only when memory runs out.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const zelkcrypt::CipherError& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());
    }
  });

  py::tuple names(std::size(kTextAlgorithmNames));
  for (std::size_t i = 0; i < std::size(kTextAlgorithmNames); ++i) {
    names[i] = py::str(kTextAlgorithmNames[i].data(), kTextAlgorithmNames[i].size());
  }
  m.attr("CIPHERS") = names;

  DefText(m, "encrypt_text", &EncryptText, kEncryptTextDoc);
  DefText(m, "decrypt_text", &DecryptText, kDecryptTextDoc);
  DefFile(m, "encrypt_file", &FileCall<Direction::kEncrypt>, kEncryptFileDoc);
  DefFile(m, "decrypt_file", &FileCall<Direction::kDecrypt>, kDecryptFileDoc);

  py::class_<KeyedCipher>(m, "Cipher", kCipherDoc)
      .def(py::init(&MakeKeyedCipher), py::arg("cipher"), py::arg("passphrase"), py::kw_only(),
           py::arg("iv") = py::none(),
           "__init__(cipher, passphrase, *, iv=None)\n\nKey the cipher once; the GIL is "
           "released while the key is made.")
      .def("encrypt_text", &CipherEncrypt, py::arg("text"),
           "encrypt_text(text) -> str\n\nReturn the Base64 text of `text` encrypted with this "
           "cipher's key,\nas zelkcrypt.encrypt_text would. Raises ValueError once closed.")
      .def("decrypt_text", &CipherDecrypt, py::arg("text"),
           "decrypt_text(text) -> bytes\n\nReturn the bytes that the Base64 `text` decrypts to "
           "with this\ncipher's key, as zelkcrypt.decrypt_text would. Raises ValueError once "
           "closed.")
      .def("close", &CipherClose,
           "close() -> None\n\nErase the key material. Later calls raise ValueError; closing "
           "again\ndoes nothing.")
      .def_property_readonly("closed", &KeyedCipher::closed,
                             "True once the key material has been erased.")
      .def_property_readonly(
          "name",
          [](const KeyedCipher& self) {
            return std::string(kTextAlgorithmNames[static_cast<int>(self.kind())]);
          },
          "The cipher's name, one of CIPHERS.")
      .def(
          "__enter__", [](py::object self) { return self; },
          "Return the cipher itself, for a with block.")
      .def(
          "__exit__",
          [](KeyedCipher& self, py::args) {
            CipherClose(self);
            return false;
          },
          "Close the cipher at the end of a with block.")
      .def("__repr__", &CipherRepr, "The cipher's name and whether it is closed; never the key.");
}
