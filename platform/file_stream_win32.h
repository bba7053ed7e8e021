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
// IsFolder says whether |path| names an existing folder. The system answers
// an open of a folder with "access denied" alone, which misleads.
inline bool IsFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace zelkcrypt::platform
