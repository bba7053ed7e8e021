// Blowfish's key schedule, erasure and self-test; the initial tables come from
// the generated blowfish_pi.inc.
#include "primitives/blowfish.h"

#include <cstring>

namespace zelkcrypt {
namespace {

#include "primitives/blowfish_pi.inc"

// Two entries of the published known-answer set for 8-byte keys.
struct KnownAnswer {
  std::uint8_t key[8], plain[8], cipher[8];
};
constexpr KnownAnswer kSelfTestVectors[] = {
    {{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10},
     {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
     {0x0A, 0xCE, 0xAB, 0x0F, 0xC6, 0xA0, 0xA2, 0x8D}},
    {{0x7C, 0xA1, 0x10, 0x45, 0x4A, 0x1A, 0x6E, 0x57},
     {0x01, 0xA1, 0xD6, 0xD0, 0x39, 0x77, 0x67, 0x42},
     {0x59, 0xC6, 0x82, 0x45, 0xEB, 0x05, 0x28, 0x2B}},
};

}  // namespace

bool Blowfish::SelfTest() {
  Blowfish cipher;
  bool ok = true;
  for (const KnownAnswer& v : kSelfTestVectors) {
    std::uint8_t block[8];
    cipher.Init(v.key, 64, nullptr);
    cipher.EncryptECB(v.plain, block);
    ok &= std::memcmp(block, v.cipher, 8) == 0;
    cipher.DecryptECB(block, block);
    ok &= std::memcmp(block, v.plain, 8) == 0;
    cipher.Wipe();
  }
  return ok;
}

void Blowfish::Wipe() {
  tables_.Wipe();  // the S-boxes, then the P-array
  BlockCipher64::Wipe();
}

void Blowfish::InitKey(const std::uint8_t* key, std::uint32_t size) {
  // The cyclic use of key bytes needs at least one whole byte.
  const std::size_t n = size / 8;
  if (n == 0) throw CipherError(kMsgInvalidKeySize);

  SBoxes& s = tables_->s;
  PArray& p = tables_->p;
  s = kInitialSBoxes;
  p = kInitialPArray;

  std::size_t at = 0;
  for (std::uint32_t& word : p) {
    std::uint32_t k = 0;
    for (int i = 0; i < 4; ++i) {
      k = k << 8 | key[at];
      at = at + 1 == n ? 0 : at + 1;
    }
    word ^= k;
  }

  // The 521 encryptions run on the halves of the block directly: its bytes
  // are exactly the big-endian halves, so no loads or stores are needed, and
  // each encryption sees the tables as replaced so far.
  Dispatch([&](const auto& kernel) {
    std::uint32_t l = 0, r = 0;
    for (std::size_t i = 0; i < p.size(); i += 2) {
      kernel.EncryptHalves(l, r);
      p[i] = l;
      p[i + 1] = r;
    }
    for (auto& box : s) {
      for (std::size_t i = 0; i < box.size(); i += 2) {
        kernel.EncryptHalves(l, r);
        box[i] = l;
        box[i + 1] = r;
      }
    }
  });
}

}  // namespace zelkcrypt
