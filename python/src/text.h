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
#include "library/classes.h"
#include "library/text_job.h"

namespace zelkcrypt::python {

// KeyedCipher is a text cipher keyed once. Every operation starts from the
// initialisation vector, as a one-shot call does, so its results are those
// of the one-shot calls. Operations from several threads take turns.
class KeyedCipher final {
 public:
  KeyedCipher(TextAlgorithm algorithm, std::string_view passphrase,
              std::optional<std::uint32_t> iv);

  // Run encrypts or decrypts |text|; after Close it throws ValueError.
  std::string Run(Direction direction, std::string_view text);
  // Close destroys the cipher, which erases its key material; later calls
  // of Run fail. Closing again does nothing.
  void Close() noexcept;
  // closed answers at once, even while another thread's operation runs.
  bool closed() const noexcept { return closed_.load(); }
  TextAlgorithm algorithm() const noexcept { return algorithm_; }

 private:
  TextAlgorithm algorithm_;
  std::optional<std::uint32_t> iv_;  // the vector's value, for the Blowfish vector calls
  std::mutex mutex_;
  std::unique_ptr<BlockCipher> cipher_;
  std::atomic<bool> closed_{false};
};

}  // namespace zelkcrypt::python
