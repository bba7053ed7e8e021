// Line mode: the text exports' work on many lines with one key schedule per
// worker. Each line starts from the initialisation vector, as each export
// call does, so the output is the exports' byte for byte.
#include "cli/line_mode.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/errors.h"
#include "cli/text_output.h"
#include "framework/wipe.h"
#include "primitives/sha256.h"

namespace zelkcrypt::cli {
namespace {

// A block of input is processed once this much is there, or when no more is
// waiting; a part below kMinPart bytes is not worth a thread of its own.
constexpr std::size_t kBlockBytes = 4 << 20;
constexpr std::size_t kMinPart = 16 << 10;

template <class C>
std::unique_ptr<BlockCipher> Keyed(std::string_view passphrase) {
  auto cipher = std::make_unique<C>();
  cipher->template InitFromText<Sha256>(passphrase);
  return cipher;
}

// WipedBuffer is a growable byte buffer whose every buffer is wiped before it
// is given back: input lines may be plaintext.
class WipedBuffer {
 public:
  WipedBuffer() = default;
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  ~WipedBuffer() { SecureWipe(bytes_.data(), bytes_.size()); }

  char* data() noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return size_; }
  std::size_t room() const noexcept { return bytes_.size() - size_; }
  char* end() noexcept { return bytes_.data() + size_; }
  void Added(std::size_t n) noexcept { size_ += n; }

  void Reserve(std::size_t room) {
    if (this->room() >= room) return;
    std::vector<char> bigger(std::max(bytes_.size() * 2, size_ + room));
    std::memcpy(bigger.data(), bytes_.data(), size_);
    SecureWipe(bytes_.data(), bytes_.size());
    bytes_.swap(bigger);
  }
  // Clear empties the buffer. What it held is overwritten by the next use,
  // and wiped with the rest when the buffer goes.
  void Clear() noexcept { size_ = 0; }
  void Append(std::string_view bytes) {
    Reserve(bytes.size());
    std::memcpy(end(), bytes.data(), bytes.size());
    size_ += bytes.size();
  }

 private:
  std::vector<char> bytes_;
  std::size_t size_ = 0;
};

// Part is one worker's share of a block: whole lines in, result lines out.
struct Part {
  Part() = default;
  Part(Part&&) = default;
  Part& operator=(Part&&) = default;
  ~Part() { SecureWipe(out.data(), out.size()); }

  std::string_view lines;
  std::string out;
  bool escaped = false;
  std::exception_ptr error;
};

void RunPart(const LineJob& job, BlockCipher& cipher, Part& part) {
  const bool encrypt = job.direction == Direction::kEncrypt;
  // The last block's results, plaintext after decryption, are wiped here,
  // in each worker, rather than by the thread that writes them.
  if (!encrypt) SecureWipe(part.out.data(), part.out.size());
  part.out.clear();
  std::string_view rest = part.lines;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, line.find('\0'));
    cipher.Reset();
    std::string result = encrypt ? cipher.EncryptString(line) : cipher.DecryptString(line);
    AppendResultLine(part.out, result, job.escape, part.escaped);
    if (!encrypt) SecureWipe(result.data(), result.size());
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
bool Fill(const os::ReadFn& read, const std::function<bool()>& input_waiting, WipedBuffer& input) {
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

std::unique_ptr<BlockCipher> MakeTextCipher(CipherName cipher, std::string_view passphrase,
                                            const std::optional<std::uint32_t>& iv) {
  std::unique_ptr<BlockCipher> keyed;
  switch (cipher) {
    case CipherName::kBlowfish:
      keyed = Keyed<blowfish>(passphrase);
      break;
    case CipherName::kDes:
      keyed = Keyed<des>(passphrase);
      break;
    case CipherName::kDes3:
      keyed = Keyed<des3>(passphrase);
      break;
    case CipherName::kAes:
      keyed = Keyed<aes>(passphrase);
      break;
  }
  if (iv) {
    // As the vector exports build it: the value least significant byte
    // first, then zero bytes.
    std::uint8_t block[16] = {};
    for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(*iv >> (8 * i));
    keyed->SetIV(block);
  }
  return keyed;
}

bool RunLines(const LineJob& job, std::string_view passphrase, const os::ReadFn& read,
              const std::function<bool()>& input_waiting, std::FILE* out) {
  const std::size_t threads = job.threads == 0 ? 1 : job.threads;
  std::vector<std::unique_ptr<BlockCipher>> ciphers(threads);
  // Two blocks in turn: while the workers run on one, this thread writes the
  // results of the one before and reads the one after.
  WipedBuffer inputs[2];
  std::vector<Part> parts[2];
  int cur = 0;
  bool pending = false;  // parts[1 - cur] holds results not yet written
  bool escaped = false;
  const auto write_results = [&](std::vector<Part>& done) {
    for (Part& part : done) {
      WriteOut(out, part.out);
      escaped = escaped || part.escaped;
    }
    if (std::fflush(out) != 0) {
      Failure(std::string("cannot write standard output: ") + std::strerror(errno));
    }
  };
  const auto work = [&](std::vector<Part>& block, std::size_t p) {
    try {
      if (!ciphers[p]) ciphers[p] = MakeTextCipher(job.cipher, passphrase, job.iv);
      RunPart(job, *ciphers[p], block[p]);
    } catch (...) {
      block[p].error = std::current_exception();
    }
  };

  bool at_end = Fill(read, input_waiting, inputs[cur]);
  for (;;) {
    const std::string_view data(inputs[cur].data(), inputs[cur].size());
    const std::size_t last_lf = data.rfind('\n');
    const std::size_t whole =
        at_end ? data.size() : (last_lf == std::string_view::npos ? 0 : last_lf + 1);
    if (whole == 0) {
      if (at_end) break;
      at_end = Fill(read, input_waiting, inputs[cur]);
      continue;
    }
    std::vector<Part>& block = parts[cur];
    Split(data.substr(0, whole), std::min(threads, std::max<std::size_t>(1, whole / kMinPart)),
          block);
    bool read_ahead = false;
    {
      // jthread joins on every way out, a failed read or write included.
      std::vector<std::jthread> workers;
      for (std::size_t p = 0; p < block.size(); ++p) workers.emplace_back(work, std::ref(block), p);
      if (pending) write_results(parts[1 - cur]);
      pending = false;
      // The line not yet ended starts the next block.
      WipedBuffer& next = inputs[1 - cur];
      next.Clear();
      next.Append(data.substr(whole));
      // Reading on only while input is waiting: an interactive user must
      // see the results before the command waits for the next line.
      if (!at_end && input_waiting()) {
        at_end = Fill(read, input_waiting, next);
        read_ahead = true;
      }
    }
    for (Part& part : block) {
      if (part.error) std::rethrow_exception(part.error);
    }
    pending = true;
    cur = 1 - cur;
    if (!read_ahead) {
      write_results(parts[1 - cur]);
      pending = false;
      if (!at_end) at_end = Fill(read, input_waiting, inputs[cur]);
    }
    if (at_end && inputs[cur].size() == 0) break;
  }
  if (pending) write_results(parts[1 - cur]);
  return escaped;
}

}  // namespace zelkcrypt::cli
