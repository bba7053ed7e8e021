// RunFile: the file job without the GIL, progress reports relayed to Python,
// signal handlers run between chunks, and the job's outcome turned into an
// OSError.
#include "python/src/files.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "python/src/interrupt.h"
#include "service/file_job.h"

namespace zelkcrypt::python {
namespace {

// Progress is reported at most once per this many bytes, and at the end: a
// report takes the GIL, which every 8192-byte chunk would make costly.
constexpr std::uint64_t kReportStep = std::uint64_t{1} << 20;

// JobWatch relays the job's progress to the Python callable and answers its
// stop hook: the job stops at the first exception that the callable or a
// signal handler raises, which is kept and raised when the job has ended.
struct JobWatch {
  PyObject* callable = nullptr;
  std::uint64_t reported = 0;
  PyObject* error_type = nullptr;
  PyObject* error_value = nullptr;
  PyObject* error_traceback = nullptr;
  InterruptCheck interrupt;

  JobWatch() = default;
  JobWatch(const JobWatch&) = delete;
  JobWatch& operator=(const JobWatch&) = delete;
  ~JobWatch() {  // with the GIL held, as the job has ended
    Py_XDECREF(error_type);
    Py_XDECREF(error_value);
    Py_XDECREF(error_traceback);
  }

  static void Report(void* context, std::uint64_t done, std::uint64_t total) {
    auto& self = *static_cast<JobWatch*>(context);
    if (self.error_type != nullptr) return;
    if (done != total && done - self.reported < kReportStep) return;
    self.reported = done;
    const PyGILState_STATE gil = PyGILState_Ensure();
    PyObject* result =
        PyObject_CallFunction(self.callable, "KK", static_cast<unsigned long long>(done),
                              static_cast<unsigned long long>(total));
    if (result == nullptr) {
      PyErr_Fetch(&self.error_type, &self.error_value, &self.error_traceback);
    } else {
      Py_DECREF(result);
    }
    PyGILState_Release(gil);
  }

  static bool Stop(void* context) noexcept {
    auto& self = *static_cast<JobWatch*>(context);
    return self.error_type != nullptr || self.interrupt.Requested();
  }

  // RaiseKept raises the callable's exception, else a signal handler's.
  void RaiseKept() {
    if (error_type != nullptr) {
      PyErr_Restore(error_type, error_value, error_traceback);
      error_type = error_value = error_traceback = nullptr;
      throw py::error_already_set();
    }
    interrupt.RaiseIfInterrupted();
  }
};

// RaiseOutcome raises the OSError that |outcome|'s error number selects;
// Python's OSError constructor picks the subclass from errno.
[[noreturn]] void RaiseOutcome(const FileOutcome& outcome, const PathArg& source,
                               const PathArg& dest) {
  py::object filename;
  if (outcome.failed_path == dest.bytes) {
    filename = dest.original;
  } else if (outcome.failed_path == source.bytes) {
    filename = source.original;
  } else {
    filename = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
        outcome.failed_path.data(), static_cast<Py_ssize_t>(outcome.failed_path.size())));
    if (!filename) throw py::error_already_set();
  }
  // A folder that takes no new file: the message names the way to write
  // the file all the same, as the command's names its option.
  const std::string text =
      outcome.fault == platform::Fault::kNoNewFile
          ? outcome.reason + "; pass in_place=True to write it in place all the same"
          : outcome.reason;
  const py::object reason = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (!reason) throw py::error_already_set();
  const int error_number = outcome.error_number != 0 ? outcome.error_number : EIO;
  const py::object error =
      py::reinterpret_borrow<py::object>(PyExc_OSError)(error_number, reason, filename);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace

void RunFile(Direction direction, const FileCall& call) {
  JobWatch watch;
  FileJobOptions job;
  if (call.progress.callable) {
    watch.callable = call.progress.callable.ptr();
    job.progress = {&JobWatch::Report, &watch};
  }
  job.stop = {&JobWatch::Stop, &watch};
  job.write_in_place = call.in_place;
  FileOutcome outcome;
  {
    const py::gil_scoped_release release;
    outcome =
        RunFileJob(direction, call.source.bytes, call.dest.bytes, call.passphrase.view(), job);
  }
  watch.RaiseKept();
  if (!outcome.ok) RaiseOutcome(outcome, call.source, call.dest);
}

}  // namespace zelkcrypt::python
