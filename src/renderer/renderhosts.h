// The render hosts of distributed rendering, read from "kelo_dr.cfg" in the host's plug-in
// configuration directory: one line per host, "name-or-address [flag]", a flag of 0 leaving
// the host out.
#pragma once

#include <functional>
#include <string>

namespace KUtils {
class ProgressCallback;
class RenderHostList;
}  // namespace KUtils

// The files of host lists in the host's plug-in configuration directory: the render servers of a
// client, and the clients whose jobs a render server takes.
constexpr char renderHostsFile[] = "\\kelo_dr.cfg";
constexpr char serverClientsFile[] = "\\kelo_dr_clients.cfg";

// The path of a list file of the directory, cut to 511 characters.
std::string hostListFile(const char* fileName);

// Looks a host name up: true with its first IPv4 address, first octet first.
using HostResolver = std::function<bool(const char* name, unsigned char address[4])>;

// A dotted IPv4 address: true with its octets, first octet first.
bool parseDottedAddress(const char* text, unsigned char address[4]);

// The system's resolver (the socket layer's gethostbyname, IPv4 only).
bool resolveWithSystem(const char* name, unsigned char address[4]);

// Replaces hosts with the hosts of the file. Without a readable file the list stays as it is.
// Dotted addresses are taken as they are, other names go to resolve; a name that does not
// resolve is left out and, with a progress object, logged as a warning.
void readRenderHosts(KUtils::ProgressCallback* progress, KUtils::RenderHostList& hosts,
                     const HostResolver& resolve = resolveWithSystem);
// The same for another list file of the directory (renderHostsFile, serverClientsFile).
void readRenderHosts(KUtils::ProgressCallback* progress, KUtils::RenderHostList& hosts, const char* fileName,
                     const HostResolver& resolve = resolveWithSystem);
