// The module's argument types and their pybind11 casters: each type checks and
// converts one argument with the TypeError or ValueError message that names
// it, and gives pybind11 the annotation that the signature shows.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "library/text_operation.h"

namespace zelkcrypt::python {

namespace py = pybind11;

// ByteArg views a str (as its UTF-8 bytes) or a bytes-like object for as long
// as it lives; it holds the buffer, so a bytearray cannot be resized under
// it. Load and destroy it with the GIL held.
class ByteArg {
 public:
  static constexpr auto kAnnotation =
      py::detail::const_name("Union[str, bytes, bytearray, memoryview]");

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

// kCipherAnnotationChars is typing's Literal of kTextAlgorithmNames, without
// a terminating zero.
constexpr std::size_t CipherAnnotationSize() {
  std::size_t size = std::string_view("Literal[]").size();
  for (const std::string_view name : kTextAlgorithmNames) size += name.size() + 2;
  return size + 2 * (kTextAlgorithmNames.size() - 1);
}
constexpr std::array<char, CipherAnnotationSize()> CipherAnnotationChars() {
  std::array<char, CipherAnnotationSize()> chars{};
  std::size_t at = 0;
  const auto put = [&](std::string_view piece) {
    for (const char c : piece) chars[at++] = c;
  };
  put("Literal[");
  for (std::size_t i = 0; i < kTextAlgorithmNames.size(); ++i) {
    if (i != 0) put(", ");
    put("'");
    put(kTextAlgorithmNames[i]);
    put("'");
  }
  put("]");
  return chars;
}
inline constexpr std::array<char, CipherAnnotationSize()> kCipherAnnotationChars =
    CipherAnnotationChars();
template <std::size_t... I>
constexpr auto CipherAnnotation(std::index_sequence<I...>) {
  return py::detail::descr<sizeof...(I)>(kCipherAnnotationChars[I]...);
}

// CipherArg is a name of kTextAlgorithmNames.
struct CipherArg {
  static constexpr auto kAnnotation =
      CipherAnnotation(std::make_index_sequence<kCipherAnnotationChars.size()>());

  TextAlgorithm algorithm = TextAlgorithm::kAes;
  void Load(py::handle object);
};

// IvArg is an initialisation-vector value, an int in 0..2**32-1.
struct IvArg {
  static constexpr auto kAnnotation = py::detail::const_name("int");

  std::uint32_t value = 0;
  void Load(py::handle object);
};

// CheckIvTaken refuses a vector value for any cipher but Blowfish.
void CheckIvTaken(const std::optional<IvArg>& iv, TextAlgorithm algorithm);

// PathArg is a file path as the operating system takes it: str (encoded with
// the file-system encoding), bytes or os.PathLike. |original| is what
// os.fspath gave, for the filename of an exception.
struct PathArg {
  static constexpr auto kAnnotation =
      py::detail::const_name("Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]");

  py::object original;
  std::string bytes;

 protected:
  void Load(py::handle object, const char* name);
};
struct SourceArg final : PathArg {
  void Load(py::handle object) { PathArg::Load(object, "source"); }
};
struct DestArg final : PathArg {
  void Load(py::handle object) { PathArg::Load(object, "dest"); }
};

// ProgressArg is a callable of done and total bytes.
struct ProgressArg {
  static constexpr auto kAnnotation = py::detail::const_name("Callable[[int, int], object]");

  py::object callable;
  void Load(py::handle object);
};

// TypeName is the name of |object|'s type, for messages.
std::string TypeName(py::handle object);

}  // namespace zelkcrypt::python

namespace pybind11::detail {

// ArgCaster loads T through T's own Load, which raises the argument's
// message: the module has one signature per function, so there is no other
// overload to try.
template <class T>
struct ArgCaster {
  static constexpr auto name = T::kAnnotation;
  template <class>
  using cast_op_type = const T&;

  bool load(handle source, bool) {
    value.Load(source);
    return true;
  }
  explicit operator const T&() const { return value; }

  T value;
};

template <>
struct type_caster<zelkcrypt::python::TextArg> : ArgCaster<zelkcrypt::python::TextArg> {};
template <>
struct type_caster<zelkcrypt::python::PassphraseArg> : ArgCaster<zelkcrypt::python::PassphraseArg> {
};
template <>
struct type_caster<zelkcrypt::python::CipherArg> : ArgCaster<zelkcrypt::python::CipherArg> {};
template <>
struct type_caster<zelkcrypt::python::IvArg> : ArgCaster<zelkcrypt::python::IvArg> {};
template <>
struct type_caster<zelkcrypt::python::SourceArg> : ArgCaster<zelkcrypt::python::SourceArg> {};
template <>
struct type_caster<zelkcrypt::python::DestArg> : ArgCaster<zelkcrypt::python::DestArg> {};
template <>
struct type_caster<zelkcrypt::python::ProgressArg> : ArgCaster<zelkcrypt::python::ProgressArg> {};

}  // namespace pybind11::detail
