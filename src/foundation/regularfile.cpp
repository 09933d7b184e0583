/*
 * Checks that a name refers to a regular file, either while opening it for reading or as a yes or
 * no answer.
 */
#include "foundation/regularfile.h"

#include "foundation/win32filestream.h"
#include "winpath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *openRegularFile(const char *name) {
  if (name == nullptr || name[0] == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  // Non-blocking, so that opening a pipe does not wait for a writer before it is refused.
  const int descriptor = open(kwin32::mapPath(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0)
    return nullptr;
  struct stat st;
  // Testing the open descriptor, not the name, means the file checked is the file read. F_SETFL
  // with 0 then removes O_NONBLOCK.
  if (fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(descriptor, F_SETFL, 0) != 0) {
    close(descriptor);
    // Set after close, which could change errno itself.
    errno = EINVAL;
    return nullptr;
  }
  FILE *file = fdopen(descriptor, "rb");
  // On success the FILE owns the descriptor.
  if (file == nullptr)
    close(descriptor);
  return file;
}

bool canOpenRegularFile(const char *name) {
  struct stat st;
  if (name == nullptr || stat(kwin32::mapPath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  Win32FileStream stream;
  if (stream.openFile(name, GENERIC_READ, FILE_SHARE_READ, 0) != 0)
    return false;
  stream.close();
  return true;
}
