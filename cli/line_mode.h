// Line mode of enc and dec: every line of an input is one text, keyed once
// per worker, spread over threads, written in the input's order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "cli/terminal.h"
#include "framework/cipher.h"
#include "library/classes.h"

namespace zelkcrypt::cli {

struct LineJob {
  TextAlgorithm algorithm;
  Direction direction;
  std::optional<std::uint32_t> iv;
  unsigned threads = 1;
  bool escape = false;  // see AppendResultLine
};

// AppendTextResult appends to |out| the result line of |text| on the keyed
// |cipher|, byte for byte what one text export call gives (cut at a zero
// byte, and escaped as AppendResultLine does when |job| says so): a single
// TEXT and every line of line mode take this one route. Sets |escaped| when
// the line was escaped. Throws std::bad_alloc.
void AppendTextResult(const LineJob& job, BlockCipher& cipher, std::string_view text,
                      std::string& out, bool& escaped);

// ReserveResults gives |out|, emptied, room for the results of |input|
// bytes of texts at once, so that no buffer holding plaintext is given back
// unwiped as the output grows.
void ReserveResults(const LineJob& job, std::size_t input, std::string& out);

// RunLines reads every line from |read| and writes one result line each to
// |out|, byte for byte what one text export call per line would give. Lines
// end with LF; a CR before it is dropped, and so is everything from a zero
// byte on, as a C caller would pass the line. Input that is waiting is taken
// in large blocks; a block's results are written as soon as it is done, so an
// interactive user sees each line's result at once. Returns whether any line
// was written escaped. Throws CliError on a failed read or write.
bool RunLines(const LineJob& job, std::string_view passphrase, const os::ReadFn& read,
              const std::function<bool()>& input_waiting, std::FILE* out);

}  // namespace zelkcrypt::cli
