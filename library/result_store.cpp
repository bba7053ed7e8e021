// The per-thread result slot on POSIX. Its destructor wipes the last result
// when the thread ends (Windows: result_store_win32.cpp).
#ifndef _WIN32

#include "library/result_store.h"

#include "framework/wipe.h"

namespace zelkcrypt {
namespace {

struct ResultSlot {
  std::string text;
  ~ResultSlot() { SecureWipe(text.data(), text.size()); }
};

thread_local ResultSlot t_result;

}  // namespace

const char* StoreResult(std::string&& text) {
  SecureWipe(t_result.text.data(), t_result.text.size());
  t_result.text = std::move(text);
  return t_result.text.c_str();
}

}  // namespace zelkcrypt

#endif  // !_WIN32
