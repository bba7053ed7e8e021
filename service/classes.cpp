// The one keying of every export.
#include "service/classes.h"

#include "primitives/sha256.h"

namespace zelkcrypt {

void KeyFromPassphrase(Cipher& cipher, std::string_view passphrase) {
  cipher.InitFromText<Sha256>(passphrase);
}

}  // namespace zelkcrypt
