// Exhaustion of memory inside an export: a text export raises a non-continuable
// STATUS_NO_MEMORY structured exception, a file export returns 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "service/file_job.h"
#include "tests/support/export_table.h"

namespace {

std::atomic<bool> g_allocations_fail{false};

}  // namespace

// The program's allocation functions; while |g_allocations_fail| is set every
// allocation fails, the library's included.
void* operator new(std::size_t size) {
  if (!g_allocations_fail.load()) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace zelkcrypt::test {
namespace {

constexpr int kNonContinuableNoMemory = 71;
constexpr int kContinuableNoMemory = 72;
constexpr int kReturned = 73;

// The top-level filter sees the structured exception only if it passed every
// frame on its way, the library's C++ frames included; it ends the process
// with a code that tells how the exception was raised.
LONG WINAPI ReportNoMemory(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode != STATUS_NO_MEMORY) return EXCEPTION_CONTINUE_SEARCH;
  const bool noncontinuable = (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0;
  TerminateProcess(GetCurrentProcess(),
                   noncontinuable ? kNonContinuableNoMemory : kContinuableNoMemory);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Starve takes away what a text export's result needs. A 32-bit process
// reserves every free range of 64 KiB or more, so the heaps cannot grow and
// a block larger than the free space they hold (a long text's result) cannot
// be had. A 64-bit address space is too large to use up, and Wine does not
// survive the attempt; there the process takes every fiber-local storage
// index instead, so the result slot has no index to live in.
void Starve() {
  if constexpr (sizeof(void*) == 4) {
    for (std::size_t size = std::size_t{1} << 30; size >= 64 * 1024; size /= 2) {
      while (VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS) != nullptr) {
      }
    }
  } else {
    while (FlsAlloc(nullptr) != FLS_OUT_OF_INDEXES) {
    }
  }
}

// RunStarved runs |call| in this (child) process with every allocation failing.
template <class F>
[[noreturn]] void RunStarved(F call) {
  SetUnhandledExceptionFilter(ReportNoMemory);
  g_allocations_fail = true;
  Starve();
  call();
  g_allocations_fail = false;
  std::_Exit(kReturned);
}

// A text export takes memory only for its result, in the thread's slot on
// the process heap (see Starve). The texts need a slot of a mebibyte or more,
// which the heap takes from fresh address space.
TEST(OutOfMemoryDeathTest, TextExportsRaiseNonContinuableNoMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string plain(std::size_t{1} << 20, 'x');
  const std::string encoded(std::size_t{4} << 20, 'A');  // 3 MiB of zero bytes
  for (const TextPair& p : kTextPairs) {
    EXPECT_EXIT(RunStarved([&] { p.encrypt(plain.c_str(), "passphrase", 1); }),
                testing::ExitedWithCode(kNonContinuableNoMemory), "")
        << p.name;
    EXPECT_EXIT(RunStarved([&] { p.decrypt(encoded.c_str(), "passphrase", 1); }),
                testing::ExitedWithCode(kNonContinuableNoMemory), "")
        << p.name << ", decrypting twin";
  }
}

int g_boxes = 0;
void CountBox(const char*, const char*) noexcept {
  ++g_boxes;
}

TEST(OutOfMemoryTest, FileExportsShowTheBoxAndReturnZero) {
  // Paths longer than any short-string buffer, so reading them allocates.
  const char* source = "C:\\a path too long for a short string\\source.bin";
  const char* dest = "C:\\a path too long for a short string\\dest.bin";
  g_allocations_fail = true;
  const unsigned char enc =
      RunFileExport(Direction::kEncrypt, source, dest, "passphrase", CountBox);
  const unsigned char dec =
      RunFileExport(Direction::kDecrypt, source, dest, "passphrase", CountBox);
  g_allocations_fail = false;
  EXPECT_EQ(enc, 0);
  EXPECT_EQ(dec, 0);
  EXPECT_EQ(g_boxes, 2);
}

}  // namespace
}  // namespace zelkcrypt::test
