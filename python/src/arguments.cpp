// The module's argument conversion: bytes-like or str texts, cipher names,
// the vector value, file paths and the progress callable.
#include "python/src/arguments.h"

namespace zelkcrypt::python {
namespace {

// QuotedNames lists the algorithms' names as Python writes str values, or
// only those of the algorithms that take a vector value.
std::string QuotedNames(bool with_vector_only) {
  std::string names;
  for (const TextAlgorithmInfo& row : kTextAlgorithms) {
    // A null encrypt_iv_name marks an algorithm without a vector value. CheckIvTaken tests the
    // same field, so its message lists exactly the ciphers it lets through.
    if (with_vector_only && row.encrypt_iv_name == nullptr) continue;
    if (!names.empty()) names += ", ";
    names.append("'").append(row.name).append("'");
  }
  return names;
}

}  // namespace

std::string TypeName(py::handle object) {
  return Py_TYPE(object.ptr())->tp_name;
}

void ByteArg::Load(py::handle object, const char* name) {
  PyObject* o = object.ptr();
  if (PyUnicode_Check(o)) {
    Py_ssize_t len = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &len);  // cached in the str
    if (data == nullptr) throw py::error_already_set();   // lone surrogates
    // The view points into the str's own UTF-8 cache, so it is valid only while the str lives.
    // held_ stays false, as there is no buffer to release.
    view_ = {data, static_cast<std::size_t>(len)};
    return;
  }
  if (!PyObject_CheckBuffer(o)) {
    throw py::type_error(std::string(name) + " must be str or a bytes-like object, not " +
                         TypeName(object));
  }
  // PyBUF_SIMPLE asks for one contiguous run of bytes: a stepped view such as memoryview(b)[::2]
  // fails here, and its BufferError is passed on.
  if (PyObject_GetBuffer(o, &buffer_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  // Set only once the buffer is acquired, so the destructor releases it exactly once, also when a
  // derived Load throws afterwards.
  held_ = true;
  view_ = {static_cast<const char*>(buffer_.buf), static_cast<std::size_t>(buffer_.len)};
}

ByteArg::~ByteArg() {
  if (held_) PyBuffer_Release(&buffer_);
}

void PassphraseArg::Load(py::handle object) {
  ByteArg::Load(object, "passphrase");
  // The search runs over the converted bytes. In UTF-8 only U+0000 gives a zero byte, so no other
  // character of a str is refused.
  if (view().find('\0') != std::string_view::npos) {
    throw py::value_error("passphrase must not contain a zero byte");
  }
}

void CipherArg::Load(py::handle object) {
  if (!PyUnicode_Check(object.ptr())) {
    throw py::type_error("cipher must be str, not " + TypeName(object));
  }
  Py_ssize_t len = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object.ptr(), &len);
  if (data != nullptr) {
    const std::string_view name(data, static_cast<std::size_t>(len));
    if (const std::optional<TextAlgorithm> named = TextAlgorithmNamed(name)) {
      algorithm = *named;
      return;
    }
  } else {
    // A str with lone surrogates has no UTF-8 form. Its pending error must be cleared before the
    // calls below, and it then gets the same ValueError as an unknown name.
    PyErr_Clear();
  }
  const std::string names = QuotedNames(false);
  throw py::value_error("cipher must be one of " + names + ", not " +
                        py::repr(object).cast<std::string>());
}

void IvArg::Load(py::handle object) {
  PyObject* o = object.ptr();
  // bool is an int to Python, but never a vector value.
  if (PyBool_Check(o) || !PyIndex_Check(o)) {
    throw py::type_error("iv must be an int or None, not " + TypeName(object));
  }
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  // A result of -1 has three meanings: a raised error, an int out of range (overflow is then
  // nonzero and no exception is set), or a real -1. So 2**64 is refused by overflow, 4294967296 by
  // the upper bound and -1 by the sign.
  const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || number < 0 || number > 0xFFFFFFFFLL) {
    throw py::value_error("iv must be in 0..4294967295, not " + py::str(index).cast<std::string>());
  }
  value = static_cast<std::uint32_t>(number);
}

void CheckIvTaken(const std::optional<IvArg>& iv, TextAlgorithm algorithm) {
  // The test is whether iv was given, not its value: an explicit 0 is refused too.
  if (iv && TextAlgorithmOf(algorithm).encrypt_iv_name == nullptr) {
    throw py::value_error("iv is taken by cipher " + QuotedNames(true) + " only");
  }
}

void PathArg::Load(py::handle object, const char* name) {
  PyObject* o = object.ptr();
  // __fspath__ is looked up on the type, as Python does for special methods, so an attribute set
  // on the instance alone does not count.
  if (!PyUnicode_Check(o) && !PyBytes_Check(o) &&
      !PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__fspath__")) {
    throw py::type_error(std::string(name) + " must be str, bytes or os.PathLike, not " +
                         TypeName(object));
  }
  original = py::reinterpret_steal<py::object>(PyOS_FSPath(o));
  if (!original) throw py::error_already_set();
  py::object encoded = original;
  if (PyUnicode_Check(original.ptr())) {
    encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(original.ptr()));
    if (!encoded) throw py::error_already_set();
  }
  char* data = nullptr;
  Py_ssize_t len = 0;
  // Taking the length lets embedded zero bytes through this call, so the check below can refuse
  // them with a message that names the argument.
  if (PyBytes_AsStringAndSize(encoded.ptr(), &data, &len) != 0) throw py::error_already_set();
  // The copy outlives encoded and can be read without the GIL, which RunFile relies on.
  bytes.assign(data, static_cast<std::size_t>(len));
  // The operating system would read the path only up to a zero byte: another
  // file than the one the caller named.
  if (bytes.find('\0') != std::string::npos) {
    throw py::value_error(std::string(name) + " must not contain a zero byte");
  }
}

void ProgressArg::Load(py::handle object) {
  if (!PyCallable_Check(object.ptr())) {
    throw py::type_error("progress must be callable or None, not " + TypeName(object));
  }
  // This reference keeps the callable alive during the file job, whose ProgressRelay holds only a
  // raw pointer to it.
  callable = py::reinterpret_borrow<py::object>(object);
}

}  // namespace zelkcrypt::python
