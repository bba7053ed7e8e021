// The processor features that the primitives choose their code paths by,
// detected once (CPUID on x86, the kernel's hardware capabilities on Arm) and
// shared by all of them. Nothing outside the processor decides them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define ZELKCRYPT_X86 1
#else
#define ZELKCRYPT_X86 0
#endif

// The Arm kernels take the round keys and digest words in the bytes of a
// little-endian word, so they are built for little-endian 64-bit Arm only.
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZELKCRYPT_ARM64 1
#else
#define ZELKCRYPT_ARM64 0
#endif

namespace zelkcrypt::cpu_features {

// Features are the instruction groups that some primitive has a path for.
// Each flag already includes what that path needs besides the instructions
// themselves, so a primitive tests one flag.
struct Features {
  // AES-NI, with the SSE2 and SSSE3 the Rijndael kernel uses beside it.
  bool aesni = false;
  // VAES and AVX2 on top of aesni, with the operating system saving YMM state.
  bool vaes = false;
  // The SHA extensions (SHA256RNDS2, SHA256MSG1/2), with the SSSE3 byte
  // shuffle and SSE4.1 PBLENDW that the SHA-256 block function uses.
  bool sha = false;
  // BMI1 (BEXTR).
  bool bmi1 = false;
  // SSE2, which every x86-64 processor has and a 32-bit build cannot assume.
  bool sse2 = false;
  // The ARMv8 Cryptography Extensions' AES instructions (AESE, AESD, AESMC,
  // AESIMC) with Advanced SIMD.
  bool armaes = false;
  // The ARMv8 SHA-256 instructions (SHA256H, SHA256H2, SHA256SU0/1) with
  // Advanced SIMD.
  bool armsha2 = false;
};

// Probe reads what this processor has, afresh on every call. The x86 flags
// are false off x86, the Arm ones off 64-bit Arm.
Features Probe() noexcept;

// Detected is Probe's answer, read on the first call and cached. The library
// reads no setting: a test run that wants the slower paths links the test
// build of the library (tests/support/cpu_setting.h), whose Detected takes
// features away first.
const Features& Detected() noexcept;

// Choice is one primitive's choice among implementations of the same
// function, listed fastest first; the last one is the portable code, which
// every processor runs. The active one is the first that this processor
// supports (Detected).
template <class Impl, std::size_t N>
class Choice {
 public:
  using Implementation = Impl;

  struct Option {
    Impl impl;
    const char* name;              // for test names and messages
    bool (*supported)() noexcept;  // null for the portable one
  };

  constexpr explicit Choice(const std::array<Option, N>& options) noexcept : options_(options) {}

  const std::array<Option, N>& Options() const noexcept { return options_; }

  // Supported tells whether this processor can run |impl|.
  bool Supported(Impl impl) const noexcept {
    for (const Option& o : options_) {
      if (o.impl == impl) return Runs(o);
    }
    return false;
  }

  const char* Name(Impl impl) const noexcept {
    for (const Option& o : options_) {
      if (o.impl == impl) return o.name;
    }
    return "unknown";
  }

  // Active is the implementation in use. Relaxed loads suffice: the value is
  // all that is read, nothing is published through it, and the detected
  // choice is the same whichever thread computes it first.
  Impl Active() const noexcept {
    int d = detected_.load(std::memory_order_relaxed);
    if (d == kNone) {
      d = static_cast<int>(options_[N - 1].impl);  // the portable one
      for (const Option& o : options_) {
        if (Runs(o)) {
          d = static_cast<int>(o.impl);
          break;
        }
      }
      detected_.store(d, std::memory_order_relaxed);
    }
    return static_cast<Impl>(d);
  }

 private:
  static constexpr int kNone = -1;
  static bool Runs(const Option& o) noexcept { return o.supported == nullptr || o.supported(); }
  std::array<Option, N> options_;
  mutable std::atomic<int> detected_{kNone};
};

}  // namespace zelkcrypt::cpu_features
