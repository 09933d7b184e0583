/*
 * Builds a list of render hosts from a text file in the plug-in configuration directory. Each line
 * is scanned for a name and a flag; the name is tried as a dotted address first and goes to the
 * resolver only if that fails, and the four octets are then appended to the list. The resolver is
 * a parameter, so a caller can replace the system lookup.
 */
#include "renderer/renderhosts.h"

#include "host/coreinterface.h"
#include "sobrane/progresscallback.h"
#include "sobrane/renderhostlist.h"
#include "wincrt.h"
#include "winsock2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t maxPath = 511;



struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool parseDottedAddress(const char* text, unsigned char address[4]) {
  const in_addr_t parsed = inet_addr(text);
  if (parsed == INADDR_NONE && std::strcmp(text, "255.255.255.255") != 0) return false;
  // The parsed value is in network byte order, so its bytes in memory already run first octet
  // first.
  std::memcpy(address, &parsed, 4);
  return true;
}

std::string hostListFile(const char* fileName) {
  std::string path = GetCOREInterface()->GetDir(APP_PLUGCFG_DIR);
  path.resize(std::min(path.size(), maxPath));
  path += fileName;
  path.resize(std::min(path.size(), maxPath));
  return path;
}

bool resolveWithSystem(const char* name, unsigned char address[4]) {
  const hostent* host = gethostbyname(name);
  if (!host || host->h_addrtype != AF_INET || !host->h_addr_list[0]) return false;
  std::memcpy(address, host->h_addr_list[0], 4);
  return true;
}

void readRenderHosts(KUtils::ProgressCallback* progress, KUtils::RenderHostList& hosts,
                     const HostResolver& resolve) {
  readRenderHosts(progress, hosts, renderHostsFile, resolve);
}

void readRenderHosts(KUtils::ProgressCallback* progress, KUtils::RenderHostList& hosts, const char* fileName,
                     const HostResolver& resolve) {
  std::unique_ptr<FILE, FileCloser> file(_fsopen(hostListFile(fileName).c_str(), "rb", _SH_DENYNO));
  if (!file) return;
  hosts.freeMem();
  char line[512];
  while (std::fgets(line, sizeof line, file.get())) {
    char name[512];
    // Stays 1 when the line has no flag, so a bare name is used.
    int use = 1;
    // A line without a name has no host: the original scan would reuse the previous one.
    if (std::sscanf(line, "%511s %i", name, &use) < 1 || use == 0) continue;
    unsigned char address[4];
    if (!parseDottedAddress(name, address) && !resolve(name, address)) {
      // An unresolved name is never taken as 0.0.0.0: that would hand the core a bogus host.
      if (progress) progress->logMessage(0, 10000, "Could not resolve render host '%s', skipped\n", name);
      continue;
    }
    KUtils::RenderHost host{};
    for (int i = 0; i < 4; i++) host.address[i] = address[i];
    hosts.append(host);
  }
}
