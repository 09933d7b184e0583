#include "standarddescriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace kwin32 {

void keepStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1) continue;
    // The lowest free number is the closed one: the ones below are open.
    const int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != descriptor) close(opened);
  }
}

}  // namespace kwin32
