// A DLL built like zelkcrypt.dll whose one export throws a C++ exception and
// catches it inside, for the shared-runtime host test.
#include <windows.h>

#include <stdexcept>
#include <string>

extern "C" int WINAPI probe_throw(int value) {
  try {
    if (value >= 0) throw std::runtime_error("thrown inside the DLL: " + std::to_string(value));
  } catch (const std::runtime_error& e) {
    return static_cast<int>(std::string(e.what()).size());
  }
  return -1;
}
