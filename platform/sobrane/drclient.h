// The client side of a distributed job: the render servers that took the sequence's scene, and
// for each frame one thread per server that answers its render threads' requests for regions
// and passes the regions it returns to the render callback, as if rendered here.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sobrane/drconnection.h"
#include "sobrane/regionsequence.h"

namespace KUtils {

class ChannelLayout;
class KeloDistributedRenderer;
class KeloSequenceData;
class ProgressCallback;
class RegionPool;
class RenderCallback;

class DistributedClient {
public:
  // Connects to every host of data's render-host list (each address once) and has a thread per
  // server hand it the client scene; the servers that refuse, fail or cannot be reached are
  // logged and left out. A server busy with another job, or one that does not take the scene,
  // never holds the render up: it joins the frame under way when it takes the job, else the
  // next. A server that has the scene is awaited with the first frame, as it loads it meanwhile.
  DistributedClient(KeloSequenceData& data, KeloDistributedRenderer& distributed);
  // Ends the job on every server, and the asking of those that have not taken it.
  ~DistributedClient();
  DistributedClient(const DistributedClient&) = delete;
  DistributedClient& operator=(const DistributedClient&) = delete;

  // The servers that render with this client.
  int serverCount() const;
  // Sends the current frame request to every server, so that they set the frame up while this
  // side does; their region requests wait for beginFrame.
  void requestFrame();
  // Serves the servers' region requests from pool. Finished regions go to callback (may be
  // null) and then to regionFinished; aborted() makes the servers' requests go unanswered with
  // regions.
  void beginFrame(RegionPool& pool, const ChannelLayout& layout, RenderCallback* callback,
                  std::function<void()> regionFinished, std::function<bool()> aborted);
  // Waits until every server has ended the frame or failed. A frame that did not begin or was
  // aborted waits for none: the job ends on the servers still in it. Nothing without a requested
  // frame.
  void endFrame();

private:
  struct Server {
    std::string name;
    std::unique_ptr<DRConnection> connection;
    // Hands the server the job and waits for its answer.
    std::thread asking;
    std::thread thread;
    std::vector<SequenceRegion> held;
    // Under frameLock: set once the server has the whole scene, once it took the job, or once
    // it is out of it.
    bool handed = false;
    bool accepted = false;
    bool alive = true;
  };

  void connectServer(const int address[4], std::shared_ptr<const std::vector<uint8_t>> scene);
  // Runs on the server's asking thread: waits until the server is free for the job, sends it
  // the scene and waits for its answer; the server is dropped unless it takes the job.
  void askServer(Server& server, const std::vector<uint8_t>& scene);
  // Reads the server's answer to the job sent: whether it took it.
  bool receiveAnswer(Server& server);
  // Until the server has answered the job, or the frame ends before it has the scene: whether it
  // took the job.
  bool awaitAcceptance(Server& server);
  // Runs on the server's thread until the server ends the frame or fails.
  void serveFrame(Server& server);
  // Until beginFrame or endFrame: false when the frame ended without beginning.
  bool awaitFrameBegin();
  // Gives the server's regions back and drops it.
  void fail(Server& server, const char* why);
  void log(int level, const std::string& text);

  KeloDistributedRenderer& distributed;
  ProgressCallback* progress;
  std::vector<std::unique_ptr<Server>> servers;
  std::mutex frameLock;
  // Told when a frame begins or ends and when a server answers the job.
  std::condition_variable frameBegun;
  // Set by beginFrame or endFrame; the fields below are read by the servers' threads after it.
  bool frameOpen = false;
  // Set by endFrame: a server that takes the job from now on joins the next frame.
  bool frameEnding = false;
  // Set by the destructor: an asking thread that stops is not failing.
  std::atomic<bool> closing{false};
  RegionPool* pool = nullptr;
  const ChannelLayout* layout = nullptr;
  RenderCallback* callback = nullptr;
  std::function<void()> regionFinished;
  std::function<bool()> aborted;
  // Set once endFrame has ended the job of servers still in the frame: their threads see the
  // connection end, which is no failure to report.
  std::atomic<bool> frameCut{false};
};

}  // namespace KUtils

namespace KUtils {
// Whether initClient has started the transport as a client.
bool clientStarted();
}  // namespace KUtils
