// The five chaining modes over every cipher, with random keys, vectors, sizes
// and splits: decryption undoes encryption, a message encrypted in pieces
// (any split in 8-bit cipher feedback, splits at multiples of the block size
// in the others) equals one call over it, in place equals out of place, and
// the chaining value ends the same either way. Rijndael runs on each of its
// implementations that the processor has, checked against the table-driven one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/cipher.h"
#include "framework/constants.h"
#include "primitives/blowfish.h"
#include "primitives/des.h"
#include "primitives/rijndael.h"
#include "primitives/rijndael_choice.h"

namespace {

namespace aes = zelkcrypt::rijndael_choice;
using zelkcrypt::BlockCipher;
using zelkcrypt::ChainingMode;
using Bytes = std::vector<std::uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

struct Setup {
  std::unique_ptr<std::uint8_t[]> key;  // exactly size / 8 bytes
  std::uint32_t key_bits = 0;
  Bytes iv;  // empty: derived from the key
  ChainingMode mode = ChainingMode::cmCBC;
};

// Make makes a C, on |impl| where C has implementations to choose among.
template <class C>
std::unique_ptr<BlockCipher> Make(aes::Implementation impl) {
  if constexpr (std::is_constructible_v<C, aes::Implementation>) {
    return std::make_unique<C>(impl);
  } else {
    return std::make_unique<C>();
  }
}

struct Kind {
  std::unique_ptr<BlockCipher> (*make)(aes::Implementation);
  std::uint32_t max_key_bits;
  std::size_t block_bytes;
  bool has_implementations;
};

const Kind kKinds[] = {
    {Make<zelkcrypt::Blowfish>, zelkcrypt::Blowfish::GetMaxKeySize(), 8, false},
    {Make<zelkcrypt::Des>, zelkcrypt::Des::GetMaxKeySize(), 8, false},
    {Make<zelkcrypt::TripleDes>, zelkcrypt::TripleDes::GetMaxKeySize(), 8, false},
    {Make<zelkcrypt::Rijndael>, zelkcrypt::Rijndael::GetMaxKeySize(), 16, true},
};

// Keyed returns a fresh cipher keyed by |setup|, or null where the cipher
// refuses a key with no whole byte (Blowfish may; the choice is its own).
std::unique_ptr<BlockCipher> Keyed(const Kind& kind, const Setup& setup, aes::Implementation impl) {
  std::unique_ptr<BlockCipher> c = kind.make(impl);
  c->SetCipherMode(setup.mode);
  try {
    c->Init(setup.key.get(), setup.key_bits, setup.iv.empty() ? nullptr : setup.iv.data());
  } catch (const zelkcrypt::CipherError& e) {
    Check(setup.key_bits < 8 && std::string_view(e.what()) == zelkcrypt::kMsgInvalidKeySize);
    return nullptr;
  }
  return c;
}

// Direct calls the named mode operation without going through Encrypt.
void Direct(BlockCipher& c, bool encrypt, const std::uint8_t* in, std::uint8_t* out,
            std::uint32_t n) {
  switch (c.CipherMode()) {
    case ChainingMode::cmCBC:
      return encrypt ? c.EncryptCBC(in, out, n) : c.DecryptCBC(in, out, n);
    case ChainingMode::cmCFB8bit:
      return encrypt ? c.EncryptCFB8bit(in, out, n) : c.DecryptCFB8bit(in, out, n);
    case ChainingMode::cmCFBblock:
      return encrypt ? c.EncryptCFBblock(in, out, n) : c.DecryptCFBblock(in, out, n);
    case ChainingMode::cmOFB:
      return encrypt ? c.EncryptOFB(in, out, n) : c.DecryptOFB(in, out, n);
    case ChainingMode::cmCTR:
      return encrypt ? c.EncryptCTR(in, out, n) : c.DecryptCTR(in, out, n);
  }
}

// InPieces transforms |buf| in place through Encrypt or Decrypt, one call per
// piece.
void InPieces(BlockCipher& c, bool encrypt, Bytes& buf, const std::vector<std::size_t>& pieces) {
  std::size_t at = 0;
  for (const std::size_t n : pieces) {
    const auto len = static_cast<std::uint32_t>(n);
    if (encrypt) {
      c.Encrypt(buf.data() + at, buf.data() + at, len);
    } else {
      c.Decrypt(buf.data() + at, buf.data() + at, len);
    }
    at += n;
  }
}

Bytes ChainValue(BlockCipher& c, std::size_t block_bytes) {
  Bytes cv(block_bytes);
  c.GetIV(cv.data());
  return cv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Kind& kind = kKinds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKinds) - 1)];
  const std::size_t b = kind.block_bytes;
  auto impl = static_cast<aes::Implementation>(in.ConsumeIntegralInRange<int>(0, 2));
  if (!aes::choice.Supported(impl)) impl = aes::Implementation::kTable;

  Setup setup;
  setup.mode = static_cast<ChainingMode>(in.ConsumeIntegralInRange<int>(0, 4));
  setup.key_bits = 4 * in.ConsumeIntegralInRange<std::uint32_t>(1, kind.max_key_bits / 4);
  const std::size_t key_len = setup.key_bits / 8;
  setup.key = std::make_unique<std::uint8_t[]>(key_len);
  const Bytes key_bytes = in.ConsumeBytes<std::uint8_t>(key_len);
  if (!key_bytes.empty()) std::memcpy(setup.key.get(), key_bytes.data(), key_bytes.size());
  if (in.ConsumeBool()) {
    setup.iv = in.ConsumeBytes<std::uint8_t>(b);
    setup.iv.resize(b);
  }

  // Piece lengths: every piece but the last a multiple of the block size,
  // except in 8-bit cipher feedback, which takes any split.
  const bool any_split = setup.mode == ChainingMode::cmCFB8bit;
  std::vector<std::size_t> cuts(in.ConsumeIntegralInRange<std::size_t>(0, 4));
  for (std::size_t& cut : cuts) cut = in.ConsumeIntegralInRange<std::size_t>(0, 600);
  const Bytes plain = in.ConsumeRemainingBytes<std::uint8_t>();
  std::vector<std::size_t> pieces;
  std::size_t left = plain.size();
  for (std::size_t cut : cuts) {
    if (!any_split) cut -= cut % b;
    cut = std::min(cut, left - (any_split ? 0 : left % b));
    pieces.push_back(cut);
    left -= cut;
  }
  pieces.push_back(left);

  const auto whole = static_cast<std::uint32_t>(plain.size());
  auto one_call = Keyed(kind, setup, impl);
  if (one_call == nullptr) return 0;
  auto split = Keyed(kind, setup, impl);
  auto undo = Keyed(kind, setup, impl);
  auto undo_split = Keyed(kind, setup, impl);

  // One direct call, out of place, into a buffer of exactly the right size.
  auto sealed = std::make_unique<std::uint8_t[]>(plain.size());
  Direct(*one_call, true, plain.data(), sealed.get(), whole);

  Bytes pieced = plain;
  InPieces(*split, true, pieced, pieces);
  Check(Same(pieced.data(), sealed.get(), plain.size()));
  Check(ChainValue(*split, b) == ChainValue(*one_call, b));

  auto opened = std::make_unique<std::uint8_t[]>(plain.size());
  Direct(*undo, false, sealed.get(), opened.get(), whole);
  Check(Same(opened.get(), plain.data(), plain.size()));
  // Both directions leave the same chaining value: it is made of ciphertext,
  // keystream or counter, never of plaintext.
  Check(ChainValue(*undo, b) == ChainValue(*one_call, b));

  InPieces(*undo_split, false, pieced, pieces);
  Check(pieced == plain);
  Check(ChainValue(*undo_split, b) == ChainValue(*undo, b));

  if (kind.has_implementations && impl != aes::Implementation::kTable) {
    auto table = Keyed(kind, setup, aes::Implementation::kTable);
    auto by_table = std::make_unique<std::uint8_t[]>(plain.size());
    Direct(*table, true, plain.data(), by_table.get(), whole);
    Check(Same(by_table.get(), sealed.get(), plain.size()));
    Check(ChainValue(*table, b) == ChainValue(*one_call, b));
  }
  return 0;
}
