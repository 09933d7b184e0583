// The module's distributed-rendering object: the renderer's side of the core's transport. On a
// client it hands the transport the client scene and the frame requests; on a render server it
// stores and loads the received scene and fills the job's sequence and frame records. It also
// holds the module's one sequence record and one frame record: the renderer's Open resets and
// fills the sequence record, each frame fills the frame record, and the driver and the core read
// both.
#pragma once

#include "driver/framedata.h"
#include "foundation/interfaceholder.h"
#include "renderer/renderersequencedata.h"
#include "sobrane/kelodistributedrenderer.h"
#include "sobrane/table.h"

#include <atomic>
#include <mutex>

class KRender;

class MaxDistRend : public NamedInterfaceHolder, public KUtils::KeloDistributedRenderer {
public:
  MaxDistRend() = default;
  // Releases the streams still held (see ownedObjects), then the job's sequence record.
  ~MaxDistRend() override;

  // Client (nonzero): a new stream reading the client scene file; server: the server scene file
  // deleted and a new stream writing it anew. The stream may have failed to open. It stays owned
  // here until releaseSceneStream, or until this object is destroyed.
  Stream* getSceneStream(int client) override;
  // Deletes a stream of getSceneStream; null, a stream released before and any other stream are
  // ignored, so no stream is deleted twice.
  void releaseSceneStream(Stream* stream) override;
  // The streams handed out and not yet released.
  int ownedObjectCount();
  // Has the host's main window load the server scene file (message 17699) and waits until the
  // renderers it made have finished loading; then the host's current renderer takes the job. 0,
  // with the client told why, when the load fails, makes no renderer, or does not finish within
  // the load time-out.
  int loadScene() override;
  // The longest a load may take; two minutes unless set.
  void setSceneLoadTimeout(int milliseconds) { sceneLoadTimeoutMs = milliseconds; }
  // Deletes the server scene file, ends the job renderer's job and restores quiet mode.
  void unloadScene() override;
  // The job's sequence record, filled by the job renderer (the host's current renderer when none
  // is set) as its own Open would, in quiet mode; one render thread when the host does not
  // render multithreaded.
  KUtils::KeloSequenceData* getSequenceData() override;
  // The job's frame record for a frame request: whole frame, no host G-buffer.
  KUtils::KeloFrameData* getFrameData(const int* request) override;
  // Holds the host's main window for the core.
  void* getReservedBlock() override;
  // Null: 100, the request's size in bytes; else the current request copied to out, and 1.
  int getFrameRequest(int* out) override;
  // The request of the next frame, 25 words.
  void setFrameRequest(const int* block);

  // Counts a renderer made by a scene load on a render server in, and its finished load out.
  void beginSceneLoad() { pendingSceneLoads++; }
  void endSceneLoad() { pendingSceneLoads--; }
  int getPendingSceneLoads() const { return pendingSceneLoads; }

  // The scene file a server stores a received scene in: the first file in the host's directory
  // 29 that matches "kelo_server_scene*.max", else "kelo_server_scene.max" there.
  static const char* getSceneServerFile();
  // The client scene: the override while one is set, else as the server's with
  // "kelo_client_scene".
  const char* getSceneClientFile();
  // The client scene is the file at path (at most 511 characters): no copy is made.
  void setClientSceneFile(const char* path);
  // The client scene is generated, in the file getSceneClientFile finds.
  void useGeneratedClientSceneFile() { clientSceneGenerated = 1; }
  int isClientSceneFileGenerated() const { return clientSceneGenerated; }

  // The renderer of the job on this server, null without one.
  KRender* getJobRenderer() const { return jobRenderer; }
  void setJobRenderer(KRender* renderer) { jobRenderer = renderer; }

  // Back to the state before any set-up: the services (the image filter deleted), the time
  // range, the scene inputs and the render switches cleared, the flattened settings at their
  // reset values. The render channels, the output options, the host's render parameters, the
  // output sizes and the render elements are left as they are.
  void resetSequenceData();
  // Clears what the frame record keeps of the last frame: the target and frame bitmaps, the
  // last-pass flag, the G-buffer channel mask and the node-view flag.
  void clearFrameBitmap();

  RendererSequenceData jobSequenceData;
  KUtils::FrameData jobFrameData;

private:
  // The host's current renderer when it is this module's.
  static KRender* currentRenderer();

  // The streams of getSceneStream until they are released, in the order handed out; the
  // transport's threads ask for them and give them back.
  std::mutex ownedLock;
  KUtils::Table<Stream*, 10> ownedObjects;
  int sceneLoadTimeoutMs = 120000;
  int savedQuietMode = 0;
  // Changed by the host's main thread, read by the transport's.
  std::atomic<int> pendingSceneLoads{0};
  int frameRequest[KUtils::frameRequestWords] = {};
  KUtils::DRReservedBlock reserved;
  KRender* jobRenderer = nullptr;
  int clientSceneGenerated = 1;
  char clientSceneFile[512] = {};
};

// True when the process runs as a render server: VIZIDEDIDOD is set and not empty.
bool isRenderServer();
// False for a file outside the drive folders while the process runs as a render server: its
// scenes, with every file name in them, come from its clients, which must not have it write over
// files elsewhere.
bool serverMayWrite(const char* path);
