// The module's argument conversion (bytes-like or str texts, cipher names,
// the vector value, file paths, the progress callable, flags), the binding
// of a call's arguments to parameters, and C++ exceptions raised in Python.
#include "python/src/arguments.h"

#include <new>
#include <stdexcept>

#include "framework/cipher.h"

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

// RaiseFromCurrent raises |type| with |message|, the error being handled as
// its cause (raise ... from ...).
[[noreturn]] void RaiseFromCurrent(PyObject* type, const std::string& message) {
  py::raise_from(type, message.c_str());
  throw py::error_already_set();
}

[[noreturn]] void RaiseTypeError(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  throw py::error_already_set();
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
    if (data == nullptr) {
      // A lone surrogate (from surrogateescape, or a str built by hand) has
      // no UTF-8 form.
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
      RaiseFromCurrent(PyExc_ValueError,
                       std::string(name) +
                           " must be valid Unicode: it holds a lone surrogate, which has no "
                           "UTF-8 form (pass the bytes it stands for instead)");
    }
    view_ = {data, static_cast<std::size_t>(len)};
    return;
  }
  if (!PyObject_CheckBuffer(o)) {
    throw py::type_error(std::string(name) + " must be str or a bytes-like object, not " +
                         TypeName(object));
  }
  if (PyObject_GetBuffer(o, &buffer_, PyBUF_SIMPLE) != 0) {
    if (!PyErr_ExceptionMatches(PyExc_BufferError)) throw py::error_already_set();
    RaiseFromCurrent(PyExc_ValueError,
                     std::string(name) + " must be a contiguous buffer, and this " +
                         TypeName(object) + " is not: pass bytes(" + name + ") instead");
  }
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
  if (o == Py_None) {
    value.reset();
    return;
  }
  // bool is an int to Python, but never a vector value.
  if (PyBool_Check(o) || !PyIndex_Check(o)) {
    throw py::type_error("iv must be an int or None, not " + TypeName(object));
  }
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || number < 0 || number > 0xFFFFFFFFLL) {
    throw py::value_error("iv must be in 0..4294967295, not " + py::str(index).cast<std::string>());
  }
  value = static_cast<std::uint32_t>(number);
}

void CheckIvTaken(const IvArg& iv, TextAlgorithm algorithm) {
  if (iv.value && TextAlgorithmOf(algorithm).encrypt_iv_name == nullptr) {
    throw py::value_error("iv is taken by cipher " + QuotedNames(true) + " only");
  }
}

void PathArg::Load(py::handle object, const char* name) {
  PyObject* o = object.ptr();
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
    if (!encoded) {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
      RaiseFromCurrent(PyExc_ValueError, std::string(name) +
                                             " has characters that the file-system encoding cannot "
                                             "write (a lone surrogate): pass the path as bytes");
    }
  }
  char* data = nullptr;
  Py_ssize_t len = 0;
  if (PyBytes_AsStringAndSize(encoded.ptr(), &data, &len) != 0) throw py::error_already_set();
  bytes.assign(data, static_cast<std::size_t>(len));
  // The operating system would read the path only up to a zero byte: another
  // file than the one the caller named.
  if (bytes.find('\0') != std::string::npos) {
    throw py::value_error(std::string(name) + " must not contain a zero byte");
  }
}

void ProgressArg::Load(py::handle object) {
  if (object.is_none()) return;
  if (!PyCallable_Check(object.ptr())) {
    throw py::type_error("progress must be callable or None, not " + TypeName(object));
  }
  callable = py::reinterpret_borrow<py::object>(object);
}

void FlagArg::Load(py::handle object, const char* name) {
  if (!PyBool_Check(object.ptr())) {
    throw py::type_error(std::string(name) + " must be True or False, not " + TypeName(object));
  }
  value = object.ptr() == Py_True;
}

void BindArguments(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, PyObject** bound) {
  const auto function = [&] { return std::string(parameters.function) + "()"; };
  const std::size_t count = parameters.names.size();
  for (std::size_t i = 0; i < count; ++i) bound[i] = nullptr;
  const auto given = static_cast<std::size_t>(nargs);
  if (given > parameters.positional) {
    const std::string takes = parameters.required == parameters.positional
                                  ? std::to_string(parameters.positional)
                                  : "from " + std::to_string(parameters.required) + " to " +
                                        std::to_string(parameters.positional);
    RaiseTypeError(function() + " takes " + takes + " positional arguments but " +
                   std::to_string(given) + " were given");
  }
  for (std::size_t i = 0; i < given; ++i) bound[i] = args[i];
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    std::size_t i = 0;
    for (const char* name : parameters.names) {
      if (PyUnicode_CompareWithASCIIString(key, name) == 0) break;
      ++i;
    }
    if (i == count) {
      RaiseTypeError(function() + " got an unexpected keyword argument " +
                     py::repr(key).cast<std::string>());
    }
    if (bound[i] != nullptr) {
      RaiseTypeError(function() + " got multiple values for argument '" +
                     parameters.names.begin()[i] + "'");
    }
    bound[i] = args[nargs + k];
  }
  for (std::size_t i = 0; i < parameters.required; ++i) {
    if (bound[i] == nullptr) {
      RaiseTypeError(function() + " missing required argument '" + parameters.names.begin()[i] +
                     "' (pos " + std::to_string(i + 1) + ")");
    }
  }
}

void RaiseInPython() noexcept {
  try {
    throw;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const CipherError& e) {
    // Key set-up fails only when memory runs out.
    PyErr_SetString(PyExc_MemoryError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_SystemError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "an unknown C++ exception");
  }
}

}  // namespace zelkcrypt::python
