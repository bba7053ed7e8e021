// The POSIX calls that the file stream and the output file share.
#pragma once

#include <string>

namespace zelkcrypt::platform {

// OpenNonBlocking opens |path| with |flags| and O_NONBLOCK (a FIFO opens at
// once), close-on-exec and never as a controlling terminal; -1 with |error|.
int OpenNonBlocking(const std::string& path, int flags, int& error);
// OpenNonBlockingAt is OpenNonBlocking of |name| in the folder |folder_fd|.
int OpenNonBlockingAt(int folder_fd, const std::string& name, int flags, int& error);
// ClearNonBlocking makes later reads and writes on |fd| wait as usual.
bool ClearNonBlocking(int fd, int& error);
// LockExclusive takes an exclusive flock() without waiting; |in_use| tells a
// lock held elsewhere from any other failure.
bool LockExclusive(int fd, int& error, bool& in_use);

}  // namespace zelkcrypt::platform
