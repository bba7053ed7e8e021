// Detected as the library ships it: the processor's features, nothing else.
#include "processor/cpu_features.h"

namespace zelkcrypt::cpu_features {

const Features& Detected() noexcept {
  static const Features features = Probe();
  return features;
}

}  // namespace zelkcrypt::cpu_features
