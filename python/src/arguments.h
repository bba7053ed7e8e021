// Conversion of the module's Python arguments into the library's byte strings,
// with the TypeError and ValueError messages that name the argument.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/text_operation.h"

namespace zelkcrypt::python {

namespace py = pybind11;

// ByteArg views a str (as its UTF-8 bytes) or a bytes-like object for as long
// as it lives; it holds the buffer, so a bytearray cannot be resized under
// it. Create and destroy it with the GIL held.
class ByteArg final {
 public:
  ByteArg(py::handle object, const char* name);
  ByteArg(const ByteArg&) = delete;
  ByteArg& operator=(const ByteArg&) = delete;
  ~ByteArg();

  std::string_view view() const noexcept { return view_; }

 private:
  Py_buffer buffer_{};
  bool held_ = false;
  std::string_view view_;
};

// CheckPassphrase returns the passphrase's bytes, refusing a zero byte, which
// no caller of the C functions could have passed.
std::string_view CheckPassphrase(const ByteArg& passphrase);

// ParseCipher maps a name of kTextAlgorithmNames to its kind.
TextAlgorithm ParseCipher(py::handle object);

// ParseIv reads the optional initialisation-vector value: None, or an int in
// 0..2**32-1, accepted for Blowfish only.
std::optional<std::uint32_t> ParseIv(py::handle object, TextAlgorithm kind);

// PathArg is a file path as the operating system takes it: str (encoded with
// the file-system encoding), bytes or os.PathLike. |original| is what
// os.fspath gave, for the filename of an exception.
struct PathArg {
  py::object original;
  std::string bytes;
};
PathArg ParsePath(py::handle object, const char* name);

// TypeName is the name of |object|'s type, for messages.
std::string TypeName(py::handle object);

}  // namespace zelkcrypt::python
