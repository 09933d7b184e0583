// Descriptors held open for a scope, as a host with many files open holds them: whatever this
// process, or a program it starts meanwhile (which inherits them), opens then is numbered past
// a given number, such as the 1024 that an fd_set can take.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

class HeldDescriptors {
public:
  // Holds descriptors until the next free one is past `past`, within a soft limit raised for the
  // scope; holds none when the hard limit leaves too little room.
  explicit HeldDescriptors(int past) {
    getrlimit(RLIMIT_NOFILE, &saved);
    // Room for what the programs open beside them.
    const rlim_t needed = static_cast<rlim_t>(past) + 256;
    const rlimit raised{std::max(saved.rlim_cur, needed), saved.rlim_max};
    if (saved.rlim_max < needed || setrlimit(RLIMIT_NOFILE, &raised) != 0) return;
    for (int fd = 0; fd >= 0 && fd < past;) {
      fd = open("/dev/null", O_RDONLY);
      if (fd >= 0) descriptors.push_back(fd);
    }
    if (descriptors.empty() || descriptors.back() < past) release();
  }
  ~HeldDescriptors() { release(); }
  HeldDescriptors(const HeldDescriptors &) = delete;
  HeldDescriptors &operator=(const HeldDescriptors &) = delete;

  bool holding() const { return !descriptors.empty(); }

private:
  void release() {
    for (int fd : descriptors)
      close(fd);
    descriptors.clear();
    setrlimit(RLIMIT_NOFILE, &saved);
  }

  rlimit saved{};
  std::vector<int> descriptors;
};
