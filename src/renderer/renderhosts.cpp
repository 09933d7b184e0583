#include "renderer/renderhosts.h"

#include "host/coreinterface.h"
#include "sobrane/progresscallback.h"
#include "sobrane/renderhostlist.h"
#include "wincrt.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t maxPath = 511;

std::string renderHostFile() {
  std::string path = GetCOREInterface()->GetDir(APP_PLUGCFG_DIR);
  path.resize(std::min(path.size(), maxPath));
  path += "\\kelo_dr.cfg";
  path.resize(std::min(path.size(), maxPath));
  return path;
}

bool parseDotted(const char* text, unsigned char address[4]) {
  in_addr parsed;
  if (inet_pton(AF_INET, text, &parsed) != 1) return false;
  std::memcpy(address, &parsed.s_addr, 4);
  return true;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool resolveWithSystem(const char* name, unsigned char address[4]) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  const sockaddr_in* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::memcpy(address, &first->sin_addr.s_addr, 4);
  freeaddrinfo(found);
  return true;
}

void readRenderHosts(KUtils::ProgressCallback* progress, KUtils::RenderHostList& hosts,
                     const HostResolver& resolve) {
  std::unique_ptr<FILE, FileCloser> file(_fsopen(renderHostFile().c_str(), "rb", _SH_DENYNO));
  if (!file) return;
  hosts.freeMem();
  char line[512];
  while (std::fgets(line, sizeof line, file.get())) {
    char name[512];
    int use = 1;
    // A line without a name has no host: the original scan would reuse the previous one.
    if (std::sscanf(line, "%511s %i", name, &use) < 1 || use == 0) continue;
    unsigned char address[4];
    if (!parseDotted(name, address) && !resolve(name, address)) {
      // An unresolved name is never taken as 0.0.0.0: that would hand the core a bogus host.
      if (progress) progress->logMessage(0, 10000, "Could not resolve render host '%s', skipped\n", name);
      continue;
    }
    KUtils::RenderHost host{};
    for (int i = 0; i < 4; i++) host.address[i] = address[i];
    hosts.append(host);
  }
}
