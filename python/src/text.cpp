// The keyed cipher, on the library's cipher classes and its text keying.
#include "python/src/text.h"

#include <pthread.h>
#include <pybind11/pybind11.h>

#include <memory>

namespace zelkcrypt::python {
namespace {

// forks counts, in a child, the forks of its line of processes since the
// module was loaded; the handler is the only code that changes it.
std::atomic<unsigned> forks{0};

void CountFork() noexcept {
  forks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void KeyedCipher::WatchForks() noexcept {
  pthread_atfork(nullptr, nullptr, &CountFork);
}

KeyedCipher::KeyedCipher(TextAlgorithm algorithm, std::string_view passphrase,
                         std::optional<std::uint32_t> iv)
    : algorithm_(algorithm),
      iv_(iv),
      fork_generation_(forks.load(std::memory_order_relaxed)),
      cipher_(MakeKeyedTextCipher(algorithm, passphrase)) {}

void KeyedCipher::RenewAfterFork() noexcept {
  const unsigned now = forks.load(std::memory_order_relaxed);
  if (fork_generation_ == now) return;
  fork_generation_ = now;
  // The thread that may hold the inherited lock does not exist here, so
  // nothing will ever release it: a new lock takes its place (the old one
  // is not destroyed, as destroying a held lock is undefined). An operation
  // that the parent's thread left half done leaves the key intact; the next
  // one starts the chain anew.
  std::construct_at(&mutex_);
}

std::string KeyedCipher::Run(Direction direction, std::string_view text, const TextStop& stop) {
  const std::lock_guard lock(mutex_);
  if (cipher_ == nullptr) throw pybind11::value_error("operation on a closed Cipher");
  return RunText(*cipher_, direction, text, iv_ ? &*iv_ : nullptr, stop);
}

void KeyedCipher::Close() noexcept {
  std::unique_ptr<BlockCipher> closing;
  {
    const std::lock_guard lock(mutex_);
    closing = std::move(cipher_);
    closed_.store(true);
  }
  // Destroying the cipher wipes its key; outside the lock, so that a child
  // forked meanwhile finds either the whole cipher or none.
}

}  // namespace zelkcrypt::python
