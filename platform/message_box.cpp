// ShowErrorBox: MessageBoxA on Windows, a line on standard error elsewhere.
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelkcrypt::platform {
namespace {

std::atomic<ErrorBoxHook> g_hook{nullptr};
constexpr char kCaption[] = "Error";

}  // namespace

void ShowErrorBox(const char* text) noexcept {
  if (const ErrorBoxHook hook = g_hook.load()) {
    hook(text, kCaption);
    return;
  }
#ifdef _WIN32
  MessageBoxA(nullptr, text, kCaption, MB_OK | MB_ICONERROR);
#else
  std::fprintf(stderr, "%s\n", text);
#endif
}

ErrorBoxHook SetErrorBoxHookForTesting(ErrorBoxHook hook) noexcept {
  return g_hook.exchange(hook);
}

}  // namespace zelkcrypt::platform
