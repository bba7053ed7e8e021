// What the output files of every system share.
#pragma once

#include <string>

#include "platform/file_stream.h"

namespace zelkcrypt::platform {

// RandomSuffix is |hex_digits| (at most 16) hexadecimal digits for a
// temporary file's name. A guessable name costs a retry, never a planted
// file: every create of such a name is exclusive.
std::string RandomSuffix(int hex_digits);

// Opening is what every step of OutputFile::Open works on: the destination
// as the caller named it, the source, and the Target being filled, which
// the OutputFile takes on success. A step that fails returns the failed
// stream, whose path is the destination as the caller named it.
class OutputFile::Opening {
 public:
  // Each system's Target is complete only in its own file, where a Steps
  // that inherits this constructor makes it.
  template <class T = Target>
  Opening(const std::string& path, const FileStream& source, bool replace, const StagedHook& hook)
      : path_(path), source_(source), target_(Chosen(new T, replace, hook)) {}

 protected:
  OutputFile Failed(int error) const { return {FileStream::Failed(path_, error), nullptr}; }
  OutputFile Refused(Fault fault, int error = 0) const {
    return {FileStream::Failed(path_, fault, error), nullptr};
  }

  const std::string& path_;
  const FileStream& source_;
  TargetPtr target_;

 private:
  template <class T>
  static TargetPtr Chosen(T* target, bool replace, const StagedHook& hook) noexcept {
    target->replace = replace;
    target->hook = hook;
    return TargetPtr(target);
  }
};

}  // namespace zelkcrypt::platform
