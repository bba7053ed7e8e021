// The conversions between FileStream's stored handle and a Windows HANDLE,
// shared by the file stream and the output file.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zelkcrypt::platform {

inline HANDLE H(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}
inline std::intptr_t Handle(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}
inline int LastError() {
  return static_cast<int>(GetLastError());
}

}  // namespace zelkcrypt::platform
