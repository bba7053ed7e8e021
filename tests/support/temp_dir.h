// A temporary directory for file tests, removed with everything in it (the
// command's own: private to the user, under a name nobody planted), and the
// whole-file helpers that go with it.
#pragma once

#include "cli/temp_dir.h"
#include "tests/support/file_bytes.h"
#include "tests/support/hex.h"

namespace zelkcrypt::test {

using cli::TempDir;

}  // namespace zelkcrypt::test
