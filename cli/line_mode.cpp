// Line mode: the text exports' work on many lines with one key schedule per
// worker. Each line starts from the initialisation vector, as each export
// call does, so the output is the exports' byte for byte.
#include "cli/line_mode.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/text_output.h"
#include "cli/worker_pool.h"
#include "erasure/wipe.h"
#include "erasure/wiped_string.h"
#include "service/text_job.h"

namespace zelkcrypt::cli {
namespace {

// A block of input is processed once this much is there, or when no more is
// waiting; a part below kMinPart bytes is not worth a thread of its own.
constexpr std::size_t kBlockBytes = 4 << 20;
constexpr std::size_t kMinPart = 16 << 10;

// Part is one worker's share of a block: whole lines in, result lines out.
struct Part {
  Part() = default;
  Part(Part&&) = default;
  Part& operator=(Part&&) = default;
  ~Part() { SecureWipe(out.data(), out.size()); }

  std::string_view lines;
  std::string out;
  TextReport report;
  std::uint64_t lines_done = 0;  // the lines whose results are in |out|
  std::exception_ptr error;
};

// NeedsForm says whether |plain| is written otherwise than as it is.
bool NeedsForm(const ResultForm& form, std::string_view plain) {
  if (form.line_ends && plain.find_first_of("\\\n\r") != std::string_view::npos) return true;
  return form.terminal && !IsPrintableText(plain, form.charset);
}

// AppendDecrypted decrypts straight into the output, with no string of its
// own per line to free unwiped. Part of the output may be cut off again:
// those bytes are wiped.
bool AppendDecrypted(const LineJob& job, BlockCipher& cipher, std::string_view line, bool crlf,
                     std::string& out, TextReport& report) {
  if (!IsCleanBase64(line)) ++report.unclean;
  const std::size_t at = out.size();
  out.resize(at + TextResultCapacity(Direction::kDecrypt, line.size()));
  const std::size_t n =
      RunTextInto(cipher, Direction::kDecrypt, line, job.iv ? &*job.iv : nullptr, out.data() + at);
  const std::string_view decrypted(out.data() + at, n);
  const std::size_t kept = std::min(n, decrypted.find('\0'));
  if (job.keep_rows && HoldsLineEnd(decrypted.substr(0, kept), crlf)) {
    SecureWipe(out.data() + at, out.size() - at);
    out.resize(at);
    report.refused = Refusal::kLineEnd;
    return false;
  }
  if (NeedsForm(job.form, decrypted.substr(0, kept))) {
    std::string plain(decrypted.substr(0, kept));
    SecureWipe(out.data() + at, out.size() - at);
    out.resize(at);
    AppendResultLine(out, plain, job.form, report.escaped);
    SecureWipe(plain.data(), plain.size());
    return true;
  }
  SecureWipe(out.data() + at + kept, out.size() - at - kept);
  out.resize(at + kept);
  out.push_back('\n');
  return true;
}

}  // namespace

bool AppendTextResult(const LineJob& job, BlockCipher& cipher, std::string_view text, bool crlf,
                      std::string& out, TextReport& report) {
  if (job.direction == Direction::kDecrypt) {
    return AppendDecrypted(job, cipher, text, crlf, out, report);
  }
  // enc --escape: the escaped form's bytes, in room taken at once and wiped
  // after use.
  std::string plain;
  if (job.escaped_input) {
    plain.reserve(text.size());
    if (!ReadEscaped(text, plain)) {
      report.refused = Refusal::kBadEscape;
      return false;
    }
    text = std::string_view(plain).substr(0, plain.find('\0'));
  }
  AppendResultLine(out, RunText(cipher, job.direction, text, job.iv ? &*job.iv : nullptr),
                   ResultForm{}, report.escaped);
  SecureWipe(plain.data(), plain.size());
  return true;
}

void ReserveResults(const LineJob& job, std::size_t input, std::string& out) {
  // The last results, plaintext after decryption, are wiped here (in line
  // mode, in each worker rather than by the thread that writes them).
  if (job.direction == Direction::kEncrypt) {
    out.clear();
    return;
  }
  SecureWipe(out.data(), out.size());
  out.clear();
  // A decrypted line is at most 3/4 of its text and a line end, and escaping
  // makes a byte at most four.
  const std::size_t need = input * (job.form.terminal || job.form.line_ends ? 3 : 1) + 16;
  if (out.capacity() < need) {
    std::string().swap(out);
    out.reserve(need);
  }
}

namespace {

void RunPart(const LineJob& job, BlockCipher& cipher, Part& part) {
  ReserveResults(job, part.lines.size(), part.out);
  part.report = TextReport{};
  part.lines_done = 0;
  std::string_view rest = part.lines;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    const bool crlf = !line.empty() && line.back() == '\r';
    if (crlf) line.remove_suffix(1);
    line = line.substr(0, line.find('\0'));
    if (!AppendTextResult(job, cipher, line, crlf, part.out, part.report)) return;
    ++part.lines_done;
  }
}

// Split cuts |lines| into up to |count| runs of whole lines of about equal size.
void Split(std::string_view lines, std::size_t count, std::vector<Part>& parts) {
  parts.resize(count);
  std::size_t start = 0;
  for (std::size_t p = 0; p < count; ++p) {
    std::size_t stop = lines.size();
    if (p + 1 < count) {
      const std::size_t lf = lines.find('\n', std::max(start, lines.size() * (p + 1) / count));
      stop = lf == std::string_view::npos ? lines.size() : lf + 1;
    }
    parts[p].lines = lines.substr(start, stop - start);
    start = stop;
  }
}

// Fill reads into |input| what there is, and more while more is waiting, up
// to a block. Returns whether the input has ended.
bool Fill(const os::ReadFn& read, const std::function<bool()>& input_waiting, WipedString& input) {
  for (;;) {
    input.Reserve(kBlockBytes / 4);
    std::string error;
    const std::ptrdiff_t got = read(input.end(), input.room(), error);
    if (got < 0) Failure("cannot read standard input: " + error);
    if (got == 0) return true;
    input.Added(static_cast<std::size_t>(got));
    if (input.size() >= kBlockBytes || !input_waiting()) return false;
  }
}

void WriteOut(std::FILE* out, const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    Failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
}

}  // namespace

LinesOutcome RunLines(const LineJob& job, std::string_view passphrase, const os::ReadFn& read,
                      const std::function<bool()>& input_waiting, std::FILE* out) {
  const std::size_t threads = job.threads == 0 ? 1 : job.threads;
  std::vector<std::unique_ptr<BlockCipher>> ciphers(threads);
  // Two blocks in turn: while the workers run on one, this thread writes the
  // results of the one before and reads the one after.
  WipedString inputs[2];  // input lines may be plaintext
  std::vector<Part> parts[2];
  int cur = 0;
  bool pending = false;  // parts[1 - cur] holds results not yet written
  LinesOutcome outcome;
  std::uint64_t lines_written = 0;
  // Writes the results of a block in order, up to a refused line; returns
  // false there.
  const auto write_results = [&](std::vector<Part>& done) {
    bool go_on = true;
    for (Part& part : done) {
      WriteOut(out, part.out);
      outcome.report.escaped = outcome.report.escaped || part.report.escaped;
      outcome.report.unclean += part.report.unclean;
      lines_written += part.lines_done;
      if (part.report.refused != Refusal::kNone) {
        outcome.report.refused = part.report.refused;
        outcome.refused_line = lines_written + 1;
        go_on = false;
        break;
      }
    }
    if (std::fflush(out) != 0) {
      Failure(std::string("cannot write standard output: ") + std::strerror(errno));
    }
    return go_on;
  };
  const auto work = [&](std::vector<Part>& block, std::size_t p) {
    try {
      if (!ciphers[p]) ciphers[p] = MakeKeyedTextCipher(job.algorithm, passphrase);
      RunPart(job, *ciphers[p], block[p]);
    } catch (...) {
      block[p].error = std::current_exception();
    }
  };

  // Declared after the data its tasks use, so it ends first on every way out.
  WorkerPool pool(threads);

  // How many leading bytes of each input are known to hold no line end: a
  // long line gathered over many reads is searched once, not on every read.
  std::size_t searched[2] = {0, 0};
  bool at_end = Fill(read, input_waiting, inputs[cur]);
  for (;;) {
    const std::string_view data = inputs[cur].view();
    const std::size_t lf = data.substr(searched[cur]).rfind('\n');
    const std::size_t whole =
        at_end ? data.size() : (lf == std::string_view::npos ? 0 : searched[cur] + lf + 1);
    if (whole == 0) {
      if (at_end) break;
      searched[cur] = data.size();
      at_end = Fill(read, input_waiting, inputs[cur]);
      continue;
    }
    std::vector<Part>& block = parts[cur];
    Split(data.substr(0, whole), std::min(threads, std::max<std::size_t>(1, whole / kMinPart)),
          block);
    bool read_ahead = false;
    pool.Start(block.size(), [&](std::size_t p) { work(block, p); });
    if (pending && !write_results(parts[1 - cur])) {
      pool.Wait();
      return outcome;
    }
    pending = false;
    // The line not yet ended starts the next block.
    WipedString& next = inputs[1 - cur];
    next.Clear();
    next.Append(data.substr(whole));
    searched[1 - cur] = next.size();  // the start of a line: no line end in it
    // Reading on only while input is waiting: an interactive user must see
    // the results before the command waits for the next line.
    if (!at_end && input_waiting()) {
      at_end = Fill(read, input_waiting, next);
      read_ahead = true;
    }
    pool.Wait();
    for (Part& part : block) {
      if (part.error) std::rethrow_exception(part.error);
    }
    pending = true;
    cur = 1 - cur;
    if (!read_ahead) {
      if (!write_results(parts[1 - cur])) return outcome;
      pending = false;
      if (!at_end) at_end = Fill(read, input_waiting, inputs[cur]);
    }
    if (at_end && inputs[cur].size() == 0) break;
  }
  if (pending) write_results(parts[1 - cur]);
  return outcome;
}

}  // namespace zelkcrypt::cli
