// RunFile: argument checks, the file job without the GIL, progress reports
// relayed to Python, and the job's outcome turned into an OSError.
#include "python/src/files.h"

#include <cerrno>
#include <cstdint>

#include "library/file_job.h"

namespace zelkcrypt::python {
namespace {

// Progress is reported at most once per this many bytes, and at the end: a
// report takes the GIL, which every 8192-byte chunk would make costly.
constexpr std::uint64_t kReportStep = std::uint64_t{1} << 20;

// ProgressRelay calls the Python callable from the job's thread. The first
// exception it raises is kept, and no more reports are made.
struct ProgressRelay {
  PyObject* callable = nullptr;
  std::uint64_t reported = 0;
  PyObject* error_type = nullptr;
  PyObject* error_value = nullptr;
  PyObject* error_traceback = nullptr;

  static void Report(void* context, std::uint64_t done, std::uint64_t total) {
    auto& self = *static_cast<ProgressRelay*>(context);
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
  const py::object reason = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
      outcome.reason.data(), static_cast<Py_ssize_t>(outcome.reason.size()), "replace"));
  if (!reason) throw py::error_already_set();
  const int error_number = outcome.error_number != 0 ? outcome.error_number : EIO;
  const py::object error =
      py::reinterpret_borrow<py::object>(PyExc_OSError)(error_number, reason, filename);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace

void RunFile(Direction direction, const SourceArg& source, const DestArg& dest,
             const PassphraseArg& passphrase, const std::optional<ProgressArg>& progress) {
  ProgressRelay relay;
  FileJobOptions job;
  if (progress) {
    relay.callable = progress->callable.ptr();
    job.progress = {&ProgressRelay::Report, &relay};
  }
  FileOutcome outcome;
  {
    const py::gil_scoped_release release;
    outcome = RunFileJob(direction, source.bytes, dest.bytes, passphrase.view(), job);
  }
  if (relay.error_type != nullptr) {
    PyErr_Restore(relay.error_type, relay.error_value, relay.error_traceback);
    throw py::error_already_set();
  }
  if (!outcome.ok) RaiseOutcome(outcome, source, dest);
}

}  // namespace zelkcrypt::python
