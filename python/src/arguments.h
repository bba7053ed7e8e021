// The module's arguments: each type checks and converts one argument with
// the TypeError or ValueError message that names it, and BindArguments
// matches a vectorcall's arguments to a function's parameters.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "service/text_operation.h"

namespace zelkcrypt::python {

namespace py = pybind11;

// ByteArg views a str (as its UTF-8 bytes) or a contiguous bytes-like object
// for as long as it lives; it holds the buffer, so a bytearray cannot be
// resized under it. Load and destroy it with the GIL held.
class ByteArg {
 public:
  ByteArg() = default;
  ByteArg(const ByteArg&) = delete;
  ByteArg& operator=(const ByteArg&) = delete;
  ~ByteArg();

  std::string_view view() const noexcept { return view_; }

 protected:
  void Load(py::handle object, const char* name);

 private:
  Py_buffer buffer_{};
  bool held_ = false;
  std::string_view view_;
};

// TextArg is a text to encrypt or decrypt.
class TextArg final : public ByteArg {
 public:
  void Load(py::handle object) { ByteArg::Load(object, "text"); }
};

// PassphraseArg refuses a zero byte, which no caller of the C functions could
// have passed.
class PassphraseArg final : public ByteArg {
 public:
  void Load(py::handle object);
};

// CipherArg is a name of kTextAlgorithmNames.
struct CipherArg {
  TextAlgorithm algorithm = TextAlgorithm::kAes;
  void Load(py::handle object);
};

// IvArg is an initialisation-vector value, an int in 0..2**32-1, or None.
struct IvArg {
  std::optional<std::uint32_t> value;
  void Load(py::handle object);
  const std::uint32_t* pointer() const noexcept { return value ? &*value : nullptr; }
};

// CheckIvTaken refuses a vector value for any cipher but Blowfish.
void CheckIvTaken(const IvArg& iv, TextAlgorithm algorithm);

// PathArg is a file path as the operating system takes it: str (encoded with
// the file-system encoding), bytes or os.PathLike. |original| is what
// os.fspath gave, for the filename of an exception.
struct PathArg {
  py::object original;
  std::string bytes;
  void Load(py::handle object, const char* name);
};

// ProgressArg is a callable of done and total bytes, or None.
struct ProgressArg {
  py::object callable;  // none for None
  void Load(py::handle object);
};

// FlagArg is a bool keyword: True or False, nothing else.
struct FlagArg {
  bool value = false;
  void Load(py::handle object, const char* name);
};

// TypeName is the name of |object|'s type, for messages.
std::string TypeName(py::handle object);

// Parameters describes a function's parameters, in order: the first
// |positional| may be passed by position, the rest by keyword only, and the
// first |required| must be passed.
struct Parameters {
  const char* function;
  std::initializer_list<const char*> names;
  std::size_t positional;
  std::size_t required;
};

// BindArguments puts the argument of each parameter (borrowed, or null where
// none was passed) into |bound|, which has room for every parameter, from a
// vectorcall's |args|, |nargs| and |kwnames|. It raises TypeError, as Python
// does for its own functions, for arguments that match no parameter.
void BindArguments(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, PyObject** bound);

// RaiseInPython sets the Python error for the exception being handled:
// pybind11's exceptions as their Python counterparts, exhaustion of memory as
// MemoryError. Call it in a catch block.
void RaiseInPython() noexcept;

// Guarded runs |body| and returns its new reference, or null with the Python
// error set if it throws: the shape of a function that Python calls.
template <class Body>
PyObject* Guarded(Body&& body) noexcept {
  try {
    return body().release().ptr();
  } catch (...) {
    RaiseInPython();
    return nullptr;
  }
}

}  // namespace zelkcrypt::python
