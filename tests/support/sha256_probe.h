// Test access to the fields of a Sha256, to check what Wipe leaves and how
// the bit count moves without feeding gigabytes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "primitives/sha256.h"

namespace zelkcrypt {

// Sha256Probe reads and sets the private fields of a Sha256.
struct Sha256Probe {
  using State = Sha256::State;

  static State& Fields(Sha256& hash) { return *hash.state_; }

  // AllZero is true when every field, Initialized included, is zero.
  static bool AllZero(const Sha256& hash) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&*hash.state_);
    return !hash.Initialized() &&
           std::all_of(bytes, bytes + sizeof(State), [](std::uint8_t b) { return b == 0; });
  }

  static void AdvanceBitCount(std::uint32_t& high, std::uint32_t& low, std::uint32_t size) {
    Sha256::AdvanceBitCount(high, low, size);
  }
};

}  // namespace zelkcrypt
