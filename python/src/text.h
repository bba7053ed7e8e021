// The keyed cipher of the module: a text cipher keyed once for many texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/cipher.h"
#include "service/classes.h"
#include "service/text_job.h"

namespace zelkcrypt::python {

// KeyedCipher is a text cipher keyed once. Every operation starts from the
// initialisation vector, as a one-shot call does, so its results are those
// of the one-shot calls. Operations from several threads take turns.
//
// A process forked while another thread was inside an operation inherits the
// lock held by a thread that the child does not have; RenewAfterFork, called
// with the GIL held before each use, gives the child a lock of its own.
class KeyedCipher final {
 public:
  KeyedCipher(TextAlgorithm algorithm, std::string_view passphrase,
              std::optional<std::uint32_t> iv);
  KeyedCipher(const KeyedCipher&) = delete;
  KeyedCipher& operator=(const KeyedCipher&) = delete;

  // Run encrypts or decrypts |text|, asking |stop| between its pieces (then
  // it throws TextStopped); after Close it throws ValueError.
  std::string Run(Direction direction, std::string_view text, const TextStop& stop);
  // Close destroys the cipher, which erases its key material; later calls
  // of Run fail. Closing again does nothing.
  void Close() noexcept;
  // closed answers at once, even while another thread's operation runs.
  bool closed() const noexcept { return closed_.load(); }
  TextAlgorithm algorithm() const noexcept { return algorithm_; }

  // RenewAfterFork makes the lock fresh in a process forked since the last
  // use. Call it with the GIL held, which keeps the threads of the child
  // from renewing it at once.
  void RenewAfterFork() noexcept;

  // WatchForks counts the process's forks from now on, in the child; the
  // module calls it once, when it is loaded.
  static void WatchForks() noexcept;

 private:
  TextAlgorithm algorithm_;
  std::optional<std::uint32_t> iv_;  // the vector's value, for the Blowfish vector calls
  std::mutex mutex_;
  unsigned fork_generation_;  // the fork count when mutex_ was made
  std::unique_ptr<BlockCipher> cipher_;
  std::atomic<bool> closed_{false};
};

}  // namespace zelkcrypt::python
