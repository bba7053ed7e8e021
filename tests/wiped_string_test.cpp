// Nothing a WipedString held is left in memory it gives back: not when it
// grows, moves, drops bytes or goes, and not in a std::string it takes over.
#include "erasure/wiped_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// While a test watches, array blocks are kept instead of freed, so that their
// bytes can still be read afterwards. Each block carries its size in front.
// The operators are never inlined: a memory checker that replaces them must
// replace both halves of every pair.
constexpr std::size_t kHeader = alignof(std::max_align_t);
bool watching = false;
std::vector<std::pair<unsigned char*, std::size_t>>* kept = nullptr;

}  // namespace

[[gnu::noinline]] void* operator new[](std::size_t n) {
  auto* block = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = n;
  return block + kHeader;
}

[[gnu::noinline]] void operator delete[](void* p) noexcept {
  if (p == nullptr) return;
  auto* user = static_cast<unsigned char*>(p);
  auto* block = user - kHeader;
  if (watching) {
    watching = false;  // the vector's own growth is not watched
    kept->emplace_back(user, *reinterpret_cast<std::size_t*>(block));
    watching = true;
    return;
  }
  std::free(block);
}

[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
  operator delete[](p);
}

namespace zelkcrypt::test {
namespace {

// FreedBlocks watches the array blocks given back during its life.
class FreedBlocks {
 public:
  FreedBlocks() {
    kept = &blocks_;
    watching = true;
  }
  ~FreedBlocks() {
    watching = false;
    for (const auto& [user, size] : blocks_) std::free(user - kHeader);
    kept = nullptr;
  }
  // NonZeroBytes counts the bytes of the kept blocks that are not zero.
  std::size_t NonZeroBytes() const {
    std::size_t n = 0;
    for (const auto& [user, size] : blocks_) n += size - std::count(user, user + size, 0);
    return n;
  }
  std::size_t count() const { return blocks_.size(); }

 private:
  std::vector<std::pair<unsigned char*, std::size_t>> blocks_;
};

// ArrayBlocksAreWatchable is false where a memory checker has put its own
// allocator in place of the one above.
bool ArrayBlocksAreWatchable() {
  const FreedBlocks freed;
  char* block = new char[1];
  __asm__ __volatile__("" : : "r"(block) : "memory");
  delete[] block;
  return freed.count() == 1;
}

TEST(WipedStringTest, EveryBufferGivenBackIsZero) {
  if (!ArrayBlocksAreWatchable()) GTEST_SKIP() << "the array allocator is not this test's";
  const std::string secret(100, 's');
  FreedBlocks freed;
  {
    WipedString text;
    // Past the first buffer several times over: each growth gives one back.
    for (int i = 0; i < 100; ++i) text.Append(secret);
    for (const char& c : secret) text.Append(std::string_view(&c, 1));
    text.Truncate(10);
    WipedString moved(std::move(text));
    WipedString assigned(std::string_view("other"));
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view(), secret.substr(0, 10));
    EXPECT_EQ(text.size(), 0u);
  }
  EXPECT_GE(freed.count(), 5u);
  EXPECT_EQ(freed.NonZeroBytes(), 0u);
}

TEST(WipedStringTest, DroppedBytesAreWipedAndTheRestStaysText) {
  WipedString text(std::string_view("passphrase\r"));
  const char* bytes = text.c_str();
  text.Truncate(10);
  EXPECT_EQ(bytes[10], '\0');
  EXPECT_STREQ(text.c_str(), "passphrase");
  text.Clear();
  EXPECT_TRUE(std::all_of(bytes, bytes + 11, [](char c) { return c == '\0'; }));
  EXPECT_EQ(text.Assign(std::string_view("a\0b", 3)), std::string_view("a\0b", 3));
  EXPECT_STREQ(WipedString().c_str(), "");
}

TEST(WipedStringTest, TakingAStdStringWipesItsBuffer) {
  // A short text lives inside the std::string object, a long one on the heap.
  for (const std::size_t size : {std::size_t{7}, std::size_t{300}}) {
    std::string source(size, 'k');
    const char* buffer = source.data();
    const std::size_t capacity = source.capacity();
    const WipedString taken(std::move(source));
    EXPECT_EQ(taken.view(), std::string(size, 'k'));
    EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char c) { return c == '\0'; }))
        << size << " bytes";
  }
}

}  // namespace
}  // namespace zelkcrypt::test
