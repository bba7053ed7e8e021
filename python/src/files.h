// The file operations of the module: the library's file job, its failures
// raised as the OSError subclass that their error number selects.
#pragma once

#include <optional>

#include "library/classes.h"
#include "python/src/arguments.h"

namespace zelkcrypt::python {

// RunFile encrypts or decrypts |source| into |dest| with the file job. It
// releases the GIL for the work and takes it back only to call |progress|
// with done and total bytes, at the end once at least (with (0, 0) for an
// empty file). A failure raises OSError (FileNotFoundError, PermissionError,
// ...) with errno, strerror and filename; an exception raised by |progress|
// ends its reports and is raised once the job has ended.
void RunFile(Direction direction, const SourceArg& source, const DestArg& dest,
             const PassphraseArg& passphrase, const std::optional<ProgressArg>& progress);

}  // namespace zelkcrypt::python
