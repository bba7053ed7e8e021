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
#include "cli/text_output.h"
#include "framework/cipher.h"
#include "service/classes.h"

namespace zelkcrypt::cli {

struct LineJob {
  TextAlgorithm algorithm;
  Direction direction;
  std::optional<std::uint32_t> iv;
  unsigned threads = 1;
  ResultForm form;  // how results are written, see AppendResultLine
  // enc --escape: every text is read in the escaped form (ReadEscaped).
  bool escaped_input = false;
  // Line mode into a pipe or file: a result that holds a line end
  // (HoldsLineEnd) is refused, as it would move every row after it.
  bool keep_rows = false;
};

// Why a text gave no result line.
enum class Refusal { kNone, kLineEnd, kBadEscape };

// TextReport tells what became of one text, or of the lines of a run.
struct TextReport {
  bool escaped = false;       // written with the terminal escaping
  std::uint64_t unclean = 0;  // texts to decrypt that were not clean Base64
  Refusal refused = Refusal::kNone;
};

// AppendTextResult appends to |out| the result line of |text| on the keyed
// |cipher|, byte for byte what one text export call gives (cut at a zero
// byte, and written in the job's form): a single TEXT and every line of line
// mode take this one route. |crlf| says that the text's line ended in CR LF.
// Returns false, appending nothing, when the job refuses the text; |report|
// says why. Throws std::bad_alloc.
bool AppendTextResult(const LineJob& job, BlockCipher& cipher, std::string_view text, bool crlf,
                      std::string& out, TextReport& report);

// ReserveResults gives |out|, emptied, room for the results of |input|
// bytes of texts at once, so that no buffer holding plaintext is given back
// unwiped as the output grows.
void ReserveResults(const LineJob& job, std::size_t input, std::string& out);

// RunLines reads every line from |read| and writes one result line each to
// |out|, byte for byte what one text export call per line would give. Lines
// end with LF; a CR before it is dropped, and so is everything from a zero
// byte on, as a C caller would pass the line. Input that is waiting is taken
// in large blocks; a block's results are written as soon as it is done, so an
// interactive user sees each line's result at once. A refused line ends the
// run after the lines before it are written: |refused_line| is then its
// number, from 1. Throws CliError on a failed read or write.
struct LinesOutcome {
  TextReport report;
  std::uint64_t refused_line = 0;
};
LinesOutcome RunLines(const LineJob& job, std::string_view passphrase, const os::ReadFn& read,
                      const std::function<bool()>& input_waiting, std::FILE* out);

}  // namespace zelkcrypt::cli
