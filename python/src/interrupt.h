// Ctrl-C during a long call made without the GIL: between the pieces of its
// work the call asks Python whether a signal handler raised, and ends there.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>

namespace zelkcrypt::python {

// InterruptCheck is made with the GIL held by a call that is about to work
// without it. Python runs signal handlers on its main thread only, so on any
// other thread it never asks. On the main thread Requested, called without
// the GIL between pieces, takes the GIL at most once per kInterval to run
// the handlers (PyErr_CheckSignals); once one raised (KeyboardInterrupt for
// Ctrl-C), Requested answers true and the exception is kept for Raise.
class InterruptCheck {
 public:
  static constexpr std::chrono::milliseconds kInterval{20};

  InterruptCheck();
  InterruptCheck(const InterruptCheck&) = delete;
  InterruptCheck& operator=(const InterruptCheck&) = delete;
  ~InterruptCheck();

  // Requested runs the signal handlers if it is time to; call it without
  // the GIL.
  bool Requested() noexcept;
  // StopHook is Requested in the shape of the library's stop hooks.
  static bool StopHook(void* self) noexcept {
    return static_cast<InterruptCheck*>(self)->Requested();
  }
  bool interrupted() const noexcept { return error_ != nullptr; }
  // Raise raises the handler's exception, if one raised; call it with the
  // GIL held once the work has ended.
  void RaiseIfInterrupted();

 private:
  bool main_thread_;
  std::chrono::steady_clock::time_point next_;
  PyObject* error_ = nullptr;  // the exception a handler raised, owned
};

}  // namespace zelkcrypt::python
