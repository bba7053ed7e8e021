// Probes for the erasure check: each puts key bytes in memory that dies right
// after, lets code the compiler cannot see use them, and erases them. Never
// linked; compiled to assembly with the body of SecureFill's out-of-line case
// in view, so that it may be inlined as link-time optimisation would.
#include <array>
#include <cstdint>
#include <cstring>

#include "erasure/wipe.cpp"

extern "C" void ZelkUseKey(const std::uint8_t* key);

// The control: a plain memset of a dying buffer is a dead store, and the
// optimiser removes it. The check shows that it can tell.
extern "C" void ZelkProbePlainMemset(const std::uint8_t* key) {
  std::uint8_t buffer[64];
  std::memcpy(buffer, key, sizeof buffer);
  ZelkUseKey(buffer);
  std::memset(buffer, 0, sizeof buffer);
}

extern "C" void ZelkProbeSecureWipe(const std::uint8_t* key) {
  std::uint8_t buffer[64];
  std::memcpy(buffer, key, sizeof buffer);
  ZelkUseKey(buffer);
  zelkcrypt::SecureWipe(buffer, sizeof buffer);
}

// The digest buffer of key set-up is filled with 0xFF.
extern "C" void ZelkProbeSecureFill(const std::uint8_t* key) {
  std::uint8_t buffer[32];
  std::memcpy(buffer, key, sizeof buffer);
  ZelkUseKey(buffer);
  zelkcrypt::SecureFill(buffer, 0xFF, sizeof buffer);
}

// Key schedules live in Secret, erased by its destructor as the object dies:
// the case that the object-lifetime rules let a compiler drop.
extern "C" void ZelkProbeSecret(const std::uint8_t* key) {
  zelkcrypt::Secret<std::array<std::uint8_t, 64>> schedule;
  std::memcpy(schedule->data(), key, 64);
  ZelkUseKey(schedule->data());
}

// A schedule the size of Blowfish's tables, too large to be filled in place:
// its erasure is the out-of-line call, which must survive as well.
extern "C" void ZelkProbeLargeSecret(const std::uint8_t* key) {
  zelkcrypt::Secret<std::array<std::uint8_t, 4096>> schedule;
  std::memcpy(schedule->data(), key, 4096);
  ZelkUseKey(schedule->data());
}
