// The one message the file exports show, behind a seam that tests observe.
#pragma once

namespace zelkcrypt::platform {

// ShowErrorBox shows a modal error box with |text|, caption "Error" and one
// OK button (on POSIX, one line on standard error), or calls the test hook.
void ShowErrorBox(const char* text) noexcept;

// ErrorBoxHook replaces the box; tests install one to count calls.
using ErrorBoxHook = void (*)(const char* text, const char* caption);
// SetErrorBoxHookForTesting installs |hook| (null restores the real box) and
// returns the previous one.
ErrorBoxHook SetErrorBoxHookForTesting(ErrorBoxHook hook) noexcept;

}  // namespace zelkcrypt::platform
