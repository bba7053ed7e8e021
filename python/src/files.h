// The file operations of the module: the library's file job, its failures
// raised as the OSError subclass that their error number selects.
#pragma once

#include "python/src/arguments.h"
#include "service/classes.h"

namespace zelkcrypt::python {

// FileCall is what a file function was given, checked.
struct FileCall {
  PathArg source;
  PathArg dest;
  PassphraseArg passphrase;
  ProgressArg progress;
  bool in_place = false;
};

// RunFile encrypts or decrypts with the file job. It releases the GIL for the
// work and takes it back only to call the progress callable with done and
// total bytes (at the end once at least, with (0, 0) for an empty file) and,
// on the main thread, to run signal handlers between chunks. An exception
// from either stops the job, which then commits nothing, and is raised. A
// failure raises OSError (FileNotFoundError, PermissionError, ...) with
// errno, strerror and filename.
void RunFile(Direction direction, const FileCall& call);

}  // namespace zelkcrypt::python
