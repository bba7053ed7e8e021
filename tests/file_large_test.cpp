// A real source over 4 GiB (sparse, all zero bytes) is encrypted whole: the
// destination has the full length, and its last blocks decrypt correctly,
// which holds only if every block before them was chained in. The
// destination is real data, so the test needs that much free disk; without
// it the test is skipped, saying so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exports/zelkcrypt.h"
#include "primitives/blowfish.h"
#include "primitives/sha256.h"
#include "tests/support/temp_dir.h"

namespace zelkcrypt::test {
namespace {

TEST(LargeFileTest, SourceOverFourGibIsProcessedWhole) {
  constexpr std::uint64_t kSize = (std::uint64_t{4} << 30) + 8192 + 13;
  constexpr std::uint64_t kMargin = std::uint64_t{256} << 20;
  const std::uintmax_t free =
      std::filesystem::space(std::filesystem::temp_directory_path()).available;
  if (free < kSize + kMargin) {
    GTEST_SKIP() << "the destination needs " << ((kSize + kMargin) >> 20) << " MiB of free disk in "
                 << std::filesystem::temp_directory_path() << ", which has " << (free >> 20)
                 << " MiB";
  }
  TempDir dir;
  const std::string src = dir.File("sparse"), dst = dir.File("enc");
  std::filesystem::resize_file((std::ofstream(src), src), kSize);
  ASSERT_EQ(blowfishencfile(src.c_str(), dst.c_str(), "large"), 1);
  ASSERT_EQ(std::filesystem::file_size(dst), kSize);

  // The tail: C[n-2], C[n-1] (last full blocks) and the 5-byte partial block.
  constexpr std::uint64_t kTail = 16 + kSize % 8;
  std::ifstream in(dst, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(kSize - kTail));
  Bytes tail(kTail);
  in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(kTail));
  ASSERT_TRUE(in);
  in.close();  // Windows deletes no file that is still open
  std::filesystem::remove(dst);

  Blowfish bf;
  bf.InitFromText<Sha256>("large");
  Bytes block(tail.begin() + 8, tail.begin() + 16);  // C[n-1]
  bf.DecryptECB(block.data(), block.data());
  for (int i = 0; i < 8; ++i) block[i] ^= tail[i];  // plaintext = D(C[n-1]) ^ C[n-2]
  EXPECT_EQ(block, Bytes(8, 0));
  Bytes pad(tail.begin() + 8, tail.begin() + 16);
  bf.EncryptECB(pad.data(), pad.data());  // partial block: zero bytes ^ E(C[n-1])
  EXPECT_EQ(Bytes(tail.begin() + 16, tail.end()), Bytes(pad.begin(), pad.begin() + kSize % 8));
}

}  // namespace
}  // namespace zelkcrypt::test
