// The modal error box the file exports show when they fail.
#pragma once

namespace zelkcrypt::platform {

// ShowErrorBox shows a modal error box with |text|, caption |caption| and one
// OK button (on POSIX, |text| as one line on standard error).
void ShowErrorBox(const char* text, const char* caption) noexcept;

}  // namespace zelkcrypt::platform
