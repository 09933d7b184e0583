// Distributed rendering as the core offers it: the transport between a render client and its
// render servers, started at host start-up and stopped at shut-down, and the renderer's side of a
// job, through which the transport asks for the scene, the sequence and the frames.
//
// A client connects at the start of every sequence whose data names a distributed renderer and
// render hosts, sends each host the client scene and hands regions to the servers that take the
// job beside its own render threads. A server takes jobs only from the clients it is given
// (setServerClients; the loopback only until then), stores the scene, has the host load it, and
// runs the job through the host's main window (drjobmessages.h). The core reaches the host only
// by messages to that window, whose handle it keeps in the renderer's reserved block.
#pragma once

#include "sobrane/table.h"
#include "windows.h"

#include <string>

class Stream;

namespace KUtils {

class KeloFrameData;
class KeloRenderer;
class KeloSequenceData;
class RenderHostList;

// What the core keeps in the block of getReservedBlock: the host's main window, filled by the
// renderer.
struct DRReservedBlock {
  HWND hostWindow = nullptr;
};

// The words of a frame request.
constexpr int frameRequestWords = 25;

// What the transport asks of the renderer about a job. The slot order is binding.
class KeloDistributedRenderer {
public:
  // A new stream on the scene file: on the client (nonzero) the client scene for reading, on a
  // server the server scene created anew for writing. The stream may have failed to open.
  virtual Stream* getSceneStream(int client) = 0;
  // Deletes a stream of getSceneStream; null is ignored.
  virtual void releaseSceneStream(Stream* stream) = 0;
  // Has the host load the received scene and waits for it; nonzero when the scene loaded.
  virtual int loadScene() = 0;
  // Ends the job on a server.
  virtual void unloadScene() = 0;
  // The sequence data of the job.
  virtual KeloSequenceData* getSequenceData() = 0;
  // The frame data of the job for a request of frameRequestWords words.
  virtual KeloFrameData* getFrameData(const int* request) = 0;
  virtual void* getReservedBlock() = 0;
  // With null the size of a request in bytes; else copies the current request into out and
  // answers 1.
  virtual int getFrameRequest(int* out) = 0;

protected:
  ~KeloDistributedRenderer() = default;
};

// A render server that answered a search: its IPv4 address, first octet first, and a text that
// the caller may fill.
struct HostDesc {
  int address[4];
  char text[24];
};

class HostDescList : public Table<HostDesc, 100> {};

// Starts the transport as a render client of renderer. Traced as "initClient"; answers 1.
int initClient(KeloRenderer* renderer, KeloDistributedRenderer* distributed);
// Stops the client. Traced as "doneClient"; answers 1.
int doneClient();
// Starts the transport as a render server on drPort() at drListenAddress() (drconnection.h).
// Traced as "initServer"; answers 1, or 0 when the variables hold no port or address or the
// port cannot be taken, with the reason in reason when given.
int initServer(KeloRenderer* renderer, KeloDistributedRenderer* distributed, std::string* reason = nullptr);
// Stops the server, ending a running job's connection. Traced as "doneServer"; answers 1.
int doneServer();
// The port a started server listens on; 0 without one.
int getServerPort();
// The clients whose jobs a server takes, by IPv4 address; until set, the loopback only.
void setServerClients(const RenderHostList& clients);
// Asks the network (and the loopback) for render servers; blocks for about a second. Appends
// each server that answers once, at most 100; answers their count.
int findHosts(HostDescList& hosts);
// A text line for the client of the job that runs on this server; only traced elsewhere.
// Traced as "postClientString <text>".
void postClientString(const char* text);

}  // namespace KUtils
