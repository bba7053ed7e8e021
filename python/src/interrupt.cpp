// InterruptCheck: signal handlers run between the pieces of a long call.
#include "python/src/interrupt.h"

namespace zelkcrypt::python {
namespace {

bool OnMainThread() {
  PyObject* threading = PyImport_ImportModule("threading");
  if (threading == nullptr) {
    PyErr_Clear();
    return false;
  }
  PyObject* main = PyObject_CallMethod(threading, "main_thread", nullptr);
  Py_DECREF(threading);
  if (main == nullptr) {
    PyErr_Clear();
    return false;
  }
  PyObject* ident = PyObject_GetAttrString(main, "ident");
  Py_DECREF(main);
  if (ident == nullptr) {
    PyErr_Clear();
    return false;
  }
  const unsigned long main_ident = PyLong_AsUnsignedLong(ident);
  Py_DECREF(ident);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return main_ident == PyThread_get_thread_ident();
}

}  // namespace

InterruptCheck::InterruptCheck()
    : main_thread_(OnMainThread()), next_(std::chrono::steady_clock::now() + kInterval) {}

InterruptCheck::~InterruptCheck() {
  if (error_ != nullptr) {
    const PyGILState_STATE gil = PyGILState_Ensure();
    Py_DECREF(error_);
    PyGILState_Release(gil);
  }
}

bool InterruptCheck::Requested() noexcept {
  if (error_ != nullptr) return true;
  if (!main_thread_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return false;
  next_ = now + kInterval;
  const PyGILState_STATE gil = PyGILState_Ensure();
  if (PyErr_CheckSignals() != 0) {
    PyObject* type = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &error_, &traceback);
    PyErr_NormalizeException(&type, &error_, &traceback);
    if (error_ != nullptr && traceback != nullptr) PyException_SetTraceback(error_, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    if (error_ == nullptr) error_ = PyObject_CallNoArgs(PyExc_KeyboardInterrupt);
  }
  PyGILState_Release(gil);
  return error_ != nullptr;
}

void InterruptCheck::RaiseIfInterrupted() {
  if (error_ == nullptr) return;
  PyObject* error = error_;
  error_ = nullptr;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
  Py_DECREF(error);
  throw pybind11::error_already_set();
}

}  // namespace zelkcrypt::python
