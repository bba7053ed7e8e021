// The CPython extension zelkcrypt._zelkcrypt: the library's text and file
// operations for Python, with the GIL released while they work.
//
// The four functions are Python's own kind of built-in function, bound to
// the module: they pickle by name, carry their signature (__text_signature__)
// and take their arguments by vectorcall. Cipher is a pybind11 class.
#include <pybind11/pybind11.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "erasure/wiped_string.h"
#include "framework/cipher.h"
#include "python/src/arguments.h"
#include "python/src/files.h"
#include "python/src/interrupt.h"
#include "python/src/text.h"
#include "service/text_job.h"

#ifndef ZELKCRYPT_VERSION
#error "ZELKCRYPT_VERSION must be defined: the module's __version__"
#endif

namespace zelkcrypt::python {
namespace {

using CipherHolder = std::shared_ptr<KeyedCipher>;

// ToStr returns the Base64 text as str. It is ASCII by construction, so it
// is copied into a one-byte str without the check that decoding would make.
py::object ToStr(const std::string& text) {
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (s == nullptr) throw py::error_already_set();
  std::memcpy(PyUnicode_1BYTE_DATA(s), text.data(), text.size());
  return py::reinterpret_steal<py::object>(s);
}

// ToBytes copies a decrypted text out to Python. The C++ copy is a
// WipedString: decrypted text is a secret once Python has its own.
py::object ToBytes(std::string&& result) {
  const WipedString plain(std::move(result));
  return py::bytes(plain.c_str(), plain.size());
}

py::object ResultOf(Direction direction, std::string&& result) {
  return direction == Direction::kEncrypt ? ToStr(result) : ToBytes(std::move(result));
}

// RunTextWithoutGil returns |work|(stop) run without the GIL. A text of more
// than one piece runs in pieces, with the signal handlers run between them
// (on the main thread), so that Ctrl-C ends it with KeyboardInterrupt; a
// shorter one costs no check.
template <class Work>
py::object RunTextWithoutGil(Direction direction, std::size_t size, Work&& work) {
  std::optional<InterruptCheck> check;
  TextStop stop;
  if (size > TextPieces::kBytesPerPiece) {
    check.emplace();
    stop = {&InterruptCheck::StopHook, &*check};
  }
  std::string result;
  try {
    const py::gil_scoped_release release;
    result = work(stop);
  } catch (const TextStopped&) {
    check->RaiseIfInterrupted();
    throw;
  }
  return ResultOf(direction, std::move(result));
}

constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// Fastcall is |function| as PyMethodDef holds it, whose flags say its real
// shape (a cast through void() keeps the compiler from warning of it).
using FastcallFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
PyCFunction Fastcall(FastcallFunction function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// ---- The module's functions ----------------------------------------------

const Parameters kTextParameters[] = {
    {"encrypt_text", {"text", "passphrase", "cipher", "iv"}, 3, 2},
    {"decrypt_text", {"text", "passphrase", "cipher", "iv"}, 3, 2},
};
const Parameters kFileParameters[] = {
    {"encrypt_file", {"source", "dest", "passphrase", "progress", "in_place"}, 3, 3},
    {"decrypt_file", {"source", "dest", "passphrase", "progress", "in_place"}, 3, 3},
};

template <Direction D>
PyObject* TextFunction(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
  return Guarded([&] {
    PyObject* bound[4];
    BindArguments(kTextParameters[D == Direction::kEncrypt ? 0 : 1], args, nargs, kwnames, bound);
    TextArg text;
    text.Load(bound[0]);
    PassphraseArg passphrase;
    passphrase.Load(bound[1]);
    CipherArg cipher;
    if (bound[2] != nullptr) cipher.Load(bound[2]);
    IvArg iv;
    if (bound[3] != nullptr) iv.Load(bound[3]);
    CheckIvTaken(iv, cipher.algorithm);
    return RunTextWithoutGil(D, text.view().size(), [&](const TextStop& stop) {
      return RunTextOnce(cipher.algorithm, D, text.view(), passphrase.view(), iv.pointer(), stop);
    });
  });
}

template <Direction D>
PyObject* FileFunction(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
  return Guarded([&]() -> py::object {
    PyObject* bound[5];
    BindArguments(kFileParameters[D == Direction::kEncrypt ? 0 : 1], args, nargs, kwnames, bound);
    FileCall call;
    call.source.Load(bound[0], "source");
    call.dest.Load(bound[1], "dest");
    call.passphrase.Load(bound[2]);
    if (bound[3] != nullptr) call.progress.Load(bound[3]);
    if (bound[4] != nullptr) {
      FlagArg in_place;
      in_place.Load(bound[4], "in_place");
      call.in_place = in_place.value;
    }
    RunFile(D, call);
    return py::none();
  });
}

PyObject* InMainInterpreter(PyObject*, PyObject*) noexcept {
  return PyBool_FromLong(PyInterpreterState_Get() == PyInterpreterState_Main());
}

// Each docstring starts with the signature that inspect and help() read.
PyMethodDef kFunctions[] = {
    {"encrypt_text", Fastcall(&TextFunction<Direction::kEncrypt>), kFastcall,
     R"(encrypt_text($module, /, text, passphrase, cipher='aes', *, iv=None)
--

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
values, naming the argument. The GIL is released while the text is
encrypted; Ctrl-C ends a long call with KeyboardInterrupt.)"},
    {"decrypt_text", Fastcall(&TextFunction<Direction::kDecrypt>), kFastcall,
     R"(decrypt_text($module, /, text, passphrase, cipher='aes', *, iv=None)
--

Return the bytes that `text`, a Base64 text made by encrypt_text (or by the
C functions), decrypts to with `cipher` and `passphrase`.

The result is returned whole, zero bytes included. Nothing is verified: a
wrong passphrase, cipher or iv gives other bytes of the same length. The
arguments follow the rules of encrypt_text; `iv` must be the value the text
was encrypted with.)"},
    {"encrypt_file", Fastcall(&FileFunction<Direction::kEncrypt>), kFastcall,
     R"(encrypt_file($module, /, source, dest, passphrase, *, progress=None, in_place=False)
--

Encrypt the file `source` into `dest` with Blowfish in cipher-block
chaining, as blowfishencfile does: `dest` gets exactly as many bytes as
`source`, and no header.

`source` and `dest` are str, bytes or os.PathLike paths; `passphrase` is a
bytes-like object or str (UTF-8) without a zero byte. An existing `dest` is
replaced only once the new file is whole. `progress`, if given, is called
on the calling thread with (bytes_done, bytes_total) about every MiB and at
the end, once at least: (0, 0) for an empty file.

An exception that `progress` raises, and Ctrl-C (KeyboardInterrupt), stop
the job: the partial output is discarded, an existing `dest` is left as it
was, and the exception is raised.

Where the folder of an existing `dest` takes no new file (no write
permission on it), the call raises PermissionError before touching
anything, unless `in_place` is True: then `dest` is written over where it
is, and an interruption leaves it part-written.

Every failure raises the matching OSError subclass (FileNotFoundError,
PermissionError, IsADirectoryError, ...) with errno, strerror (the reason
the library knows) and filename (the path that failed). Nothing is printed
and no message box is shown. The GIL is released while the file is
processed.)"},
    {"decrypt_file", Fastcall(&FileFunction<Direction::kDecrypt>), kFastcall,
     R"(decrypt_file($module, /, source, dest, passphrase, *, progress=None, in_place=False)
--

Decrypt the file `source`, made by encrypt_file or blowfishencfile, into
`dest`. A wrong passphrase gives other bytes of the same length, not an
error. The arguments and failures are those of encrypt_file.)"},
    {"_in_main_interpreter", &InMainInterpreter, METH_NOARGS,
     "_in_main_interpreter($module, /)\n--\n\nTrue in the main interpreter, the only one the "
     "module works in."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- Cipher ----------------------------------------------------------------

// cipher_type is the class Cipher; constructor is the __init__ that py::init
// made, which the checked __init__ below calls. Both live as long as the
// process.
PyTypeObject* cipher_type = nullptr;
PyObject* constructor = nullptr;
// keying holds the Ciphers whose __init__ is making their key (without the
// GIL), so that a second __init__ meanwhile is refused too. The GIL guards it.
std::unordered_set<PyObject*> keying;

[[noreturn]] void RaiseKeyedAlready() {
  throw py::type_error(
      "this Cipher is keyed already and keeps its cipher and key: make a new Cipher for "
      "another");
}

void CheckIsCipher(py::handle self) {
  if (!PyObject_TypeCheck(self.ptr(), cipher_type)) {
    throw py::type_error("self must be a zelkcrypt.Cipher, not " + TypeName(self));
  }
}

// Keyed is the cipher of |self|, if __init__ has keyed it: an object that
// Cipher.__new__ made without __init__ has none.
CipherHolder Keyed(py::handle self) {
  try {
    return self.cast<CipherHolder>();
  } catch (const py::cast_error&) {
    return nullptr;
  }
}

// Live is the cipher of |self| for a method, after a fork made ready for
// this process; every use of an object never keyed raises TypeError.
CipherHolder Live(const py::object& self) {
  CheckIsCipher(self);
  CipherHolder cipher = Keyed(self);
  if (cipher == nullptr) {
    throw py::type_error(
        "this Cipher was never keyed: make one with zelkcrypt.Cipher(cipher, passphrase)");
  }
  cipher->RenewAfterFork();
  return cipher;
}

// MakeCipher is the factory of py::init: it keys a new cipher without the
// GIL.
CipherHolder MakeCipher(const py::object& cipher, const py::object& passphrase,
                        const py::object& iv) {
  CipherArg name;
  name.Load(cipher);
  PassphraseArg key;
  key.Load(passphrase);
  IvArg vector;
  vector.Load(iv);
  CheckIvTaken(vector, name.algorithm);
  const py::gil_scoped_release release;
  return std::make_shared<KeyedCipher>(name.algorithm, key.view(), vector.value);
}

const Parameters kInitParameters{"Cipher", {"cipher", "passphrase", "iv"}, 2, 2};

// InitCipher keys a Cipher once: a second __init__, or one while another
// thread's is making the key, raises TypeError and leaves the cipher as it
// was (pybind11's own __init__ would ignore it in silence, keeping the old
// key for a caller who asked for another).
PyObject* InitCipher(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
  return Guarded([&] {
    PyObject* bound[3];
    BindArguments(kInitParameters, args, nargs, kwnames, bound);
    if (keying.contains(self) || Keyed(self) != nullptr) RaiseKeyedAlready();
    keying.insert(self);
    struct Done {
      PyObject* self;
      ~Done() { keying.erase(self); }
    } done{self};
    PyObject* call[] = {self, bound[0], bound[1], bound[2] != nullptr ? bound[2] : Py_None};
    PyObject* result = PyObject_Vectorcall(constructor, call, 4, nullptr);
    if (result == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
  });
}

PyMethodDef kInitDef = {"__init__", Fastcall(&InitCipher), kFastcall,
                        "__init__($self, /, cipher, passphrase, *, iv=None)\n--\n\n"
                        "Key the cipher once; the GIL is released while the key is made. A "
                        "second call\nraises TypeError."};

std::string CipherName(const KeyedCipher& cipher) {
  return std::string(kTextAlgorithmNames[static_cast<int>(cipher.algorithm())]);
}

py::object CipherRun(const py::object& self, Direction direction, const py::object& text) {
  const CipherHolder cipher = Live(self);
  TextArg bytes;
  bytes.Load(text);
  return RunTextWithoutGil(direction, bytes.view().size(), [&](const TextStop& stop) {
    return cipher->Run(direction, bytes.view(), stop);
  });
}

void CipherClose(const py::object& self) {
  const CipherHolder cipher = Live(self);
  const py::gil_scoped_release release;  // an operation may be running
  cipher->Close();
}

constexpr const char* kCipherDoc =
    R"(A text cipher keyed once from `passphrase`, for encrypting or decrypting many
texts with the same key without deriving it again for each.

Every call starts from the initialisation vector, so the results are those
of encrypt_text and decrypt_text with the same arguments. The key material is
erased when the cipher is closed, when a with block that uses it ends, or
when the object is collected. A Cipher may be shared between threads; their
calls take turns. A process forked while another thread was using it gets a
Cipher it can use.

A Cipher is keyed by its __init__ once: calling __init__ again raises
TypeError, as does every use of an object that Cipher.__new__ made without
__init__. A Cipher cannot be pickled or copied (TypeError): its key stays in
the process that made it, so make one per worker process.)";

void DefineCipher(py::module_& m) {
  py::class_<KeyedCipher, CipherHolder> cls(m, "Cipher", kCipherDoc);
  cipher_type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  cls.def(py::init(&MakeCipher), py::arg("cipher"), py::arg("passphrase"), py::arg("iv"));
  constructor = py::object(cls.attr("__init__")).release().ptr();
  py::object init = py::reinterpret_steal<py::object>(PyDescr_NewMethod(cipher_type, &kInitDef));
  if (!init) throw py::error_already_set();
  cls.attr("__init__") = init;

  cls.def(
         "encrypt_text",
         [](const py::object& self, const py::object& text) {
           return CipherRun(self, Direction::kEncrypt, text);
         },
         py::arg("text"),
         "encrypt_text(self, text)\n--\n\n"
         "Return the Base64 text of `text` encrypted with this cipher's key,\nas "
         "zelkcrypt.encrypt_text would. Raises ValueError once closed.")
      .def(
          "decrypt_text",
          [](const py::object& self, const py::object& text) {
            return CipherRun(self, Direction::kDecrypt, text);
          },
          py::arg("text"),
          "decrypt_text(self, text)\n--\n\n"
          "Return the bytes that the Base64 `text` decrypts to with this\ncipher's key, as "
          "zelkcrypt.decrypt_text would. Raises ValueError once closed.")
      .def("close", &CipherClose,
           "close(self)\n--\n\n"
           "Erase the key material. Later calls raise ValueError; closing again\ndoes nothing.")
      .def_property_readonly(
          "closed", [](const py::object& self) { return Live(self)->closed(); },
          "True once the key material has been erased.")
      .def_property_readonly(
          "name", [](const py::object& self) { return CipherName(*Live(self)); },
          "The cipher's name, one of CIPHERS.")
      .def(
          "__enter__",
          [](const py::object& self) {
            Live(self);
            return self;
          },
          "__enter__(self, /)\n--\n\nReturn the cipher itself, for a with block.")
      .def(
          "__exit__",
          [](const py::object& self, const py::object&, const py::object&, const py::object&) {
            CipherClose(self);
            return false;
          },
          py::arg("exc_type"), py::arg("exc"), py::arg("traceback"),
          "__exit__(self, exc_type, exc, traceback)\n--\n\n"
          "Close the cipher at the end of a with block.")
      .def(
          "__repr__",
          [](const py::object& self) -> std::string {
            CheckIsCipher(self);
            const CipherHolder cipher = Keyed(self);
            if (cipher == nullptr) return "<zelkcrypt.Cipher, never keyed>";
            return "<zelkcrypt.Cipher '" + CipherName(*cipher) + "'" +
                   (cipher->closed() ? " closed>" : ">");
          },
          "__repr__(self, /)\n--\n\nThe cipher's name and whether it is closed; never the key.")
      .def(
          "__reduce_ex__",
          [](const py::object&, const py::object&) -> py::object {
            throw py::type_error(
                "cannot pickle or copy a zelkcrypt.Cipher: its key stays in the process that "
                "made it. Make one Cipher per worker from the passphrase (for instance in the "
                "pool's initializer), or pass the module's functions, which pickle by name");
          },
          py::arg("protocol"),
          "__reduce_ex__(self, protocol, /)\n--\n\n"
          "Refuse pickling and copying: the key stays in this process.");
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

void DefineModule(py::module_& m) {
  m.doc() = kModuleDoc;
  m.attr("__version__") = ZELKCRYPT_VERSION;
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const CipherError& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());  // key set-up fails only for want of memory
    }
  });

  py::tuple names(std::size(kTextAlgorithmNames));
  for (std::size_t i = 0; i < std::size(kTextAlgorithmNames); ++i) {
    names[i] = py::str(kTextAlgorithmNames[i].data(), kTextAlgorithmNames[i].size());
  }
  m.attr("CIPHERS") = names;

  // The functions name the package as their module: pickle finds them
  // there, and the package's help lists them.
  const py::str package("zelkcrypt");
  for (PyMethodDef* def = kFunctions; def->ml_name != nullptr; ++def) {
    py::object function =
        py::reinterpret_steal<py::object>(PyCFunction_NewEx(def, m.ptr(), package.ptr()));
    if (!function) throw py::error_already_set();
    m.attr(def->ml_name) = function;
  }

  // pybind11 would put its own signature line before each docstring; these
  // carry the line that inspect reads.
  py::options options;
  options.disable_function_signatures();
  DefineCipher(m);
  KeyedCipher::WatchForks();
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
