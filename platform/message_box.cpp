// ShowErrorBox: MessageBoxA on Windows, a line on standard error elsewhere.
#include "platform/message_box.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelkcrypt::platform {

void ShowErrorBox(const char* text, [[maybe_unused]] const char* caption) noexcept {
#ifdef _WIN32
  MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
#else
  std::fprintf(stderr, "%s\n", text);
#endif
}

}  // namespace zelkcrypt::platform
