// The CPython extension zelkcrypt._zelkcrypt: the library's text and file
// operations for Python, with the GIL released while they work.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "framework/cipher.h"
#include "framework/wiped_string.h"
#include "python/src/arguments.h"
#include "python/src/files.h"
#include "python/src/text.h"

namespace zelkcrypt::python {

// CipherSlot is the self of a Cipher method: the place for its KeyedCipher,
// which __init__ makes. An object that Cipher.__new__ made has none, where
// pybind11's own conversion would hand a method raw memory.
struct CipherSlot {
  static constexpr auto kAnnotation = py::detail::const_name<KeyedCipher>();

  py::detail::value_and_holder held;
  py::handle self;
  void Load(py::handle object);
};

// LiveCipher is a Cipher that __init__ has keyed: every method but __init__,
// __repr__ and __reduce_ex__ takes its self as this, which refuses any other.
struct LiveCipher : CipherSlot {
  KeyedCipher* cipher = nullptr;
  void Load(py::handle object);
};

// UnkeyedCipher is the self of __init__, which keys a Cipher once: a keyed
// one is refused before its arguments are read.
struct UnkeyedCipher : CipherSlot {
  void Load(py::handle object);
};

void CipherSlot::Load(py::handle object) {
  const py::detail::type_info* type = py::detail::get_type_info(typeid(KeyedCipher));
  if (!PyObject_TypeCheck(object.ptr(), type->type)) {
    throw py::type_error("self must be a zelkcrypt.Cipher, not " + TypeName(object));
  }
  held = reinterpret_cast<py::detail::instance*>(object.ptr())->get_value_and_holder(type);
  self = object;
}

void LiveCipher::Load(py::handle object) {
  CipherSlot::Load(object);
  if (!held.holder_constructed()) {
    throw py::type_error(
        "this Cipher was never keyed: make one with zelkcrypt.Cipher(cipher, passphrase)");
  }
  cipher = held.value_ptr<KeyedCipher>();
}

[[noreturn]] void RaiseKeyedAlready() {
  throw py::type_error(
      "this Cipher is keyed already and keeps its cipher and key: make a new Cipher for "
      "another");
}

void UnkeyedCipher::Load(py::handle object) {
  CipherSlot::Load(object);
  if (held.holder_constructed()) RaiseKeyedAlready();
}

}  // namespace zelkcrypt::python

namespace pybind11::detail {

template <>
struct type_caster<zelkcrypt::python::CipherSlot> : ArgCaster<zelkcrypt::python::CipherSlot> {};
template <>
struct type_caster<zelkcrypt::python::LiveCipher> : ArgCaster<zelkcrypt::python::LiveCipher> {};
template <>
struct type_caster<zelkcrypt::python::UnkeyedCipher> : ArgCaster<zelkcrypt::python::UnkeyedCipher> {
};

}  // namespace pybind11::detail

namespace zelkcrypt::python {
namespace {

using CipherHolder = std::unique_ptr<KeyedCipher>;

const std::uint32_t* IvPointer(const std::optional<IvArg>& iv) {
  return iv ? &iv->value : nullptr;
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

std::string RunOnce(Direction direction, const TextArg& text, const PassphraseArg& passphrase,
                    const CipherArg& cipher, const std::optional<IvArg>& iv) {
  CheckIvTaken(iv, cipher.algorithm);
  const py::gil_scoped_release release;
  return RunTextOnce(cipher.algorithm, direction, text.view(), passphrase.view(), IvPointer(iv));
}

py::str EncryptText(const TextArg& text, const PassphraseArg& passphrase, const CipherArg& cipher,
                    const std::optional<IvArg>& iv) {
  return ToStr(RunOnce(Direction::kEncrypt, text, passphrase, cipher, iv));
}

py::bytes DecryptText(const TextArg& text, const PassphraseArg& passphrase, const CipherArg& cipher,
                      const std::optional<IvArg>& iv) {
  const WipedString result(RunOnce(Direction::kDecrypt, text, passphrase, cipher, iv));
  return ToBytes(result);
}

// InitCipher keys a Cipher once. It makes the holder itself, and leaves the
// instance unregistered (nothing maps a KeyedCipher back to its object):
// pybind11 answers a second __init__ of a registered instance by doing
// nothing, and a second new-style __init__ by destroying the first cipher,
// both in silence; its UnkeyedCipher self raises instead.
void InitCipher(const UnkeyedCipher& slot, const CipherArg& cipher, const PassphraseArg& passphrase,
                const std::optional<IvArg>& iv) {
  py::detail::value_and_holder held = slot.held;
  CheckIvTaken(iv, cipher.algorithm);
  std::optional<std::uint32_t> value;
  if (iv) value = iv->value;
  CipherHolder made;
  {
    const py::gil_scoped_release release;
    made = std::make_unique<KeyedCipher>(cipher.algorithm, passphrase.view(), value);
  }
  // Another thread's __init__ of the same object may have ended while this
  // one made its key; the first keeps it, and this key is wiped here.
  if (held.holder_constructed()) RaiseKeyedAlready();
  held.value_ptr() = made.get();
  new (std::addressof(held.holder<CipherHolder>())) CipherHolder(std::move(made));
  held.set_holder_constructed();
}

py::str CipherEncrypt(const LiveCipher& self, const TextArg& text) {
  std::string result;
  {
    const py::gil_scoped_release release;
    result = self.cipher->Run(Direction::kEncrypt, text.view());
  }
  return ToStr(result);
}

py::bytes CipherDecrypt(const LiveCipher& self, const TextArg& text) {
  const WipedString result([&] {
    const py::gil_scoped_release release;
    return self.cipher->Run(Direction::kDecrypt, text.view());
  }());
  return ToBytes(result);
}

void CipherClose(const LiveCipher& self) {
  const py::gil_scoped_release release;  // an operation may be running
  self.cipher->Close();
}

std::string CipherName(const KeyedCipher& cipher) {
  return std::string(kTextAlgorithmNames[static_cast<int>(cipher.algorithm())]);
}

// CipherRepr describes a Cipher that was never keyed too, as a debugger or a
// log may ask any object for its repr.
std::string CipherRepr(const CipherSlot& slot) {
  if (!slot.held.holder_constructed()) return "<zelkcrypt.Cipher, never keyed>";
  const KeyedCipher& cipher = *slot.held.value_ptr<KeyedCipher>();
  return "<zelkcrypt.Cipher '" + CipherName(cipher) + "'" + (cipher.closed() ? " closed>" : ">");
}

[[noreturn]] void RefusePickling(const CipherSlot&, int) {
  throw py::type_error(
      "cannot pickle or copy a zelkcrypt.Cipher: its key stays in the process that made it. "
      "Make one Cipher per worker from the passphrase (for instance in the pool's initializer), "
      "or pass the module's functions, which pickle by name");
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
    R"(Return the Base64 text of `text` encrypted with `cipher`, one of CIPHERS,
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
    R"(Return the bytes that `text`, a Base64 text made by encrypt_text (or by the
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
calls take turns. The arguments follow the rules of encrypt_text.

A Cipher is keyed by its __init__ once: calling __init__ again raises
TypeError, as does every use of an object that Cipher.__new__ made without
__init__. A Cipher cannot be pickled or copied (TypeError): its key stays in
the process that made it, so make one per worker process.)";

constexpr const char* kEncryptFileDoc =
    R"(Encrypt the file `source` into `dest` with Blowfish in cipher-block
chaining, as blowfishencfile does: `dest` gets exactly as many bytes as
`source`, and no header.

`source` and `dest` are str, bytes or os.PathLike paths; `passphrase` is a
bytes-like object or str (UTF-8) without a zero byte. `progress`, if given,
is called on the calling thread with (bytes_done, bytes_total) about every
MiB and at the end, once at least: (0, 0) for an empty file; an exception it raises stops further reports and is
raised when the job has ended (the job itself runs to its end).

Every failure raises the matching OSError subclass (FileNotFoundError,
PermissionError, IsADirectoryError, ...) with errno, strerror (the reason
the library knows) and filename (the path that failed). Nothing is printed
and no message box is shown. The GIL is released while the file is
processed.)";

constexpr const char* kDecryptFileDoc =
    R"(Decrypt the file `source`, made by encrypt_file or blowfishencfile, into
`dest`. A wrong passphrase gives other bytes of the same length, not an
error. The arguments and failures are those of encrypt_file.)";

template <Direction D>
void FileCall(const SourceArg& source, const DestArg& dest, const PassphraseArg& passphrase,
              const std::optional<ProgressArg>& progress) {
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

void DefineModule(py::module_& m) {
  m.doc() = kModuleDoc;
  // Key set-up fails only when memory runs out.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const CipherError& e) {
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

  py::class_<KeyedCipher, CipherHolder>(m, "Cipher", kCipherDoc)
      .def("__init__", &InitCipher, py::arg("cipher"), py::arg("passphrase"), py::kw_only(),
           py::arg("iv") = py::none(),
           "Key the cipher once; the GIL is released while the key is made. A second call\n"
           "raises TypeError.")
      .def("encrypt_text", &CipherEncrypt, py::arg("text"),
           "Return the Base64 text of `text` encrypted with this cipher's key,\nas "
           "zelkcrypt.encrypt_text would. Raises ValueError once closed.")
      .def("decrypt_text", &CipherDecrypt, py::arg("text"),
           "Return the bytes that the Base64 `text` decrypts to with this\ncipher's key, as "
           "zelkcrypt.decrypt_text would. Raises ValueError once closed.")
      .def("close", &CipherClose,
           "Erase the key material. Later calls raise ValueError; closing again\ndoes nothing.")
      .def_property_readonly(
          "closed", [](const LiveCipher& self) { return self.cipher->closed(); },
          "True once the key material has been erased.")
      .def_property_readonly(
          "name", [](const LiveCipher& self) { return CipherName(*self.cipher); },
          "The cipher's name, one of CIPHERS.")
      .def(
          "__enter__",
          [](const LiveCipher& self) { return py::reinterpret_borrow<py::object>(self.self); },
          "Return the cipher itself, for a with block.")
      .def(
          "__exit__",
          [](const LiveCipher& self, const py::object&, const py::object&, const py::object&) {
            CipherClose(self);
            return false;
          },
          py::arg("exc_type"), py::arg("exc"), py::arg("traceback"),
          "Close the cipher at the end of a with block.")
      .def("__repr__", &CipherRepr, "The cipher's name and whether it is closed; never the key.")
      .def("__reduce_ex__", &RefusePickling, py::arg("protocol"),
           "Refuse pickling and copying: the key stays in this process.");
}

}  // namespace
}  // namespace zelkcrypt::python

// The module init is written out rather than made by PYBIND11_MODULE so that
// a sub-interpreter is refused before pybind11 sets up its state, which it
// keeps for the main interpreter alone: a sub-interpreter's import would wait
// for that interpreter's GIL for ever.
static pybind11::module_::module_def zelkcrypt_module_def;

extern "C" PYBIND11_EXPORT PyObject* PyInit__zelkcrypt() {
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    PyErr_SetString(PyExc_ImportError,
                    "zelkcrypt works in the main interpreter only, not in a sub-interpreter");
    return nullptr;
  }
  PYBIND11_CHECK_PYTHON_VERSION
  PYBIND11_ENSURE_INTERNALS_READY
  auto m = pybind11::module_::create_extension_module("_zelkcrypt", nullptr, &zelkcrypt_module_def);
  try {
    zelkcrypt::python::DefineModule(m);
    return m.ptr();
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
}
