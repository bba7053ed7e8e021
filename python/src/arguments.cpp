// The module's argument conversion: bytes-like or str texts, cipher names,
// the vector value and file paths.
#include "python/src/arguments.h"

#include <cstring>

namespace zelkcrypt::python {

std::string TypeName(py::handle object) {
  return Py_TYPE(object.ptr())->tp_name;
}

ByteArg::ByteArg(py::handle object, const char* name) {
  PyObject* o = object.ptr();
  if (PyUnicode_Check(o)) {
    Py_ssize_t len = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &len);  // cached in the str
    if (data == nullptr) throw py::error_already_set();   // lone surrogates
    view_ = {data, static_cast<std::size_t>(len)};
    return;
  }
  if (!PyObject_CheckBuffer(o)) {
    throw py::type_error(std::string(name) + " must be str or a bytes-like object, not " +
                         TypeName(object));
  }
  if (PyObject_GetBuffer(o, &buffer_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  held_ = true;
  view_ = {static_cast<const char*>(buffer_.buf), static_cast<std::size_t>(buffer_.len)};
}

ByteArg::~ByteArg() {
  if (held_) PyBuffer_Release(&buffer_);
}

std::string_view CheckPassphrase(const ByteArg& passphrase) {
  if (passphrase.view().find('\0') != std::string_view::npos) {
    throw py::value_error("passphrase must not contain a zero byte");
  }
  return passphrase.view();
}

TextAlgorithm ParseCipher(py::handle object) {
  if (!PyUnicode_Check(object.ptr())) {
    throw py::type_error("cipher must be str, not " + TypeName(object));
  }
  Py_ssize_t len = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object.ptr(), &len);
  if (data != nullptr) {
    const std::string_view name(data, static_cast<std::size_t>(len));
    if (const std::optional<TextAlgorithm> kind = TextAlgorithmNamed(name)) return *kind;
  } else {
    PyErr_Clear();
  }
  throw py::value_error("cipher must be one of 'blowfish', 'des', 'des3', 'aes', not " +
                        py::repr(object).cast<std::string>());
}

std::optional<std::uint32_t> ParseIv(py::handle object, TextAlgorithm kind) {
  if (object.is_none()) return std::nullopt;
  PyObject* o = object.ptr();
  // bool is an int to Python, but never a vector value.
  if (PyBool_Check(o) || !PyIndex_Check(o)) {
    throw py::type_error("iv must be an int or None, not " + TypeName(object));
  }
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || value < 0 || value > 0xFFFFFFFFLL) {
    throw py::value_error("iv must be in 0..4294967295, not " + py::str(index).cast<std::string>());
  }
  if (kind != TextAlgorithm::kBlowfish) {
    throw py::value_error("iv is taken by cipher 'blowfish' only");
  }
  return static_cast<std::uint32_t>(value);
}

PathArg ParsePath(py::handle object, const char* name) {
  PyObject* o = object.ptr();
  if (!PyUnicode_Check(o) && !PyBytes_Check(o) &&
      !PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__fspath__")) {
    throw py::type_error(std::string(name) + " must be str, bytes or os.PathLike, not " +
                         TypeName(object));
  }
  PathArg path{py::reinterpret_steal<py::object>(PyOS_FSPath(o)), {}};
  if (!path.original) throw py::error_already_set();
  py::object encoded = path.original;
  if (PyUnicode_Check(path.original.ptr())) {
    encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.original.ptr()));
    if (!encoded) throw py::error_already_set();
  }
  char* data = nullptr;
  Py_ssize_t len = 0;
  if (PyBytes_AsStringAndSize(encoded.ptr(), &data, &len) != 0) throw py::error_already_set();
  path.bytes.assign(data, static_cast<std::size_t>(len));
  // The operating system would read the path only up to a zero byte: another
  // file than the one the caller named.
  if (path.bytes.find('\0') != std::string::npos) {
    throw py::value_error(std::string(name) + " must not contain a zero byte");
  }
  return path;
}

}  // namespace zelkcrypt::python
