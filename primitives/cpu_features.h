// The processor features that the primitives choose their code paths by,
// detected once from our own CPUID check and shared by all of them.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define ZELKCRYPT_X86 1
#else
#define ZELKCRYPT_X86 0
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
};

// Detected is what this processor has, read on the first call and cached.
// Always all false off x86.
const Features& Detected() noexcept;

}  // namespace zelkcrypt::cpu_features
