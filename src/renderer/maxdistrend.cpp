/*
 * Moves a distributed job's scene through files and streams, has the host load it, and hands out
 * the sequence and frame records that the job's renderer fills. For a received scene the stream is
 * written and released first, then come loadScene, getSequenceData, getFrameData for the frames,
 * and at the end unloadScene. These steps share jobRenderer, and the quiet mode that
 * getSequenceData saves is what unloadScene restores. The records are members handed out by
 * pointer, so a later call overwrites what an earlier one returned. Streams stay in an owned list,
 * guarded by a lock, until they are released.
 */
#include "renderer/maxdistrend.h"

#include "foundation/debugoutput.h"
#include "foundation/win32filestream.h"
#include "host/coreinterface.h"
#include "renderer/framerequest.h"
#include "renderer/krender.h"
#include "renderer/serverwindow.h"
#include "renderer/sequenceparamstable.h"
#include "sobrane/imagefilter.h"
#include "winpath.h"

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The host directory that holds the distributed-rendering scene files.
constexpr int sceneDirectory = 29;
// One less than the 512-byte path buffers, which leaves room for the terminator.
constexpr size_t maxPath = 511;
// Win32FileStream's dispositions: an existing file, a file created anew.
constexpr int openExisting = 1;
constexpr int createAnew = 3;

// The first file of the directory that matches pattern, else the default name there.
const char* findSceneFile(char (&buffer)[512], const char* pattern, const char* defaultName) {
  const std::string folder = GetCOREInterface()->GetDir(sceneDirectory);
  // The scene is saved and received there: the folder must exist.
  std::error_code ignored;
  // An error is ignored here, so the search and the caller's later open have to cope with a
  // missing folder.
  std::filesystem::create_directories(kwin32::mapPath(folder.c_str()), ignored);
  // Stays in force when nothing matches. Both the default name and the pattern begin with a
  // backslash, so they are joined to the folder directly.
  std::string path = folder + defaultName;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    // The search gives only the bare file name, so the folder is put back in front.
    path = folder + "\\" + found.cFileName;
    FindClose(search);
  }
  // strncpy writes no terminator when the path fills the limit, hence the explicit one after it.
  std::strncpy(buffer, path.c_str(), maxPath);
  buffer[maxPath] = '\0';
  return buffer;
}

}  // namespace

// Set but empty counts as not set.
bool isRenderServer() {
  const char* value = std::getenv("VIZIDEDIDOD");
  return value != nullptr && value[0] != '\0';
}

bool serverMayWrite(const char* path) { return !isRenderServer() || kwin32::isInsideDrives(path); }

// Deletes the streams that were not released, then the image filter, which the sequence record
// owns. No lock is taken, so no other thread may still be using the object.
MaxDistRend::~MaxDistRend() {
  for (int i = 0; i < ownedObjects.count; i++) delete ownedObjects[i];
  ownedObjects.freeMem();
  delete jobSequenceData.imageFilter;
}

// The class id check is what makes the cast valid; with another renderer current the answer is
// null.
KRender* MaxDistRend::currentRenderer() {
  Renderer* current = GetCOREInterface()->GetCurrentRenderer();
  return current && current->ClassID() == KRenderClassId ? static_cast<KRender*>(current) : nullptr;
}

// Searches the folder on each call, so the answer can change as files come and go. The static
// buffer is overwritten by the next call.
const char* MaxDistRend::getSceneServerFile() {
  static char path[512];
  findSceneFile(path, "\\kelo_server_scene*.max", "\\kelo_server_scene.max");
  debugPrintf("[getSceneServerFile] Using file %s\n", path);
  return path;
}

const char* MaxDistRend::getSceneClientFile() {
  // A path given through setClientSceneFile is answered as it stands, without a search.
  if (!clientSceneGenerated) return clientSceneFile;
  static char path[512];
  findSceneFile(path, "\\kelo_client_scene*.max", "\\kelo_client_scene.max");
  debugPrintf("[getSceneClientFile] Using file %s\n", path);
  return path;
}

// Null is stored as an empty path, and longer paths are cut to 511 characters. Clearing the flag
// makes getSceneClientFile answer this path from now on.
void MaxDistRend::setClientSceneFile(const char* path) {
  std::strncpy(clientSceneFile, path ? path : "", maxPath);
  clientSceneFile[maxPath] = '\0';
  clientSceneGenerated = 0;
}

// A nonzero client opens the client scene for reading; zero starts the server scene file afresh
// for writing. The stream stays in the owned list, so callers give it back through
// releaseSceneStream and do not delete it themselves.
Stream* MaxDistRend::getSceneStream(int client) {
  auto* stream = new Win32FileStream();
  if (client) {
    stream->openFile(getSceneClientFile(), GENERIC_READ, FILE_SHARE_READ, openExisting);
  } else {
    // Looked up once for both calls below: after the delete, a second search could find a
    // different file.
    const char* path = getSceneServerFile();
    DeleteFileA(path);
    stream->openFile(path, GENERIC_WRITE, 0, createAnew);
  }
  std::lock_guard<std::mutex> guard(ownedLock);
  ownedObjects.append(stream);
  return stream;
}

// Takes the stream out of the list and closes the gap, so releasing B from A, B, C leaves A, C.
// Null or a stream not in the list is ignored.
void MaxDistRend::releaseSceneStream(Stream* stream) {
  {
    std::lock_guard<std::mutex> guard(ownedLock);
    int i = 0;
    while (i < ownedObjects.count && ownedObjects[i] != stream) i++;
    if (stream == nullptr || i == ownedObjects.count) return;
    for (; i + 1 < ownedObjects.count; i++) ownedObjects[i] = ownedObjects[i + 1];
    ownedObjects.setCount(ownedObjects.count - 1);
  }
  // Done after the lock is given up, so closing the file does not hold up other users of the list.
  delete stream;
}

int MaxDistRend::ownedObjectCount() {
  std::lock_guard<std::mutex> guard(ownedLock);
  return ownedObjects.count;
}

// Answers 1 only when the message reported success, no loads are pending and the current renderer
// is a KRender. Every refusal is posted as a client message and leaves jobRenderer as it was.
int MaxDistRend::loadScene() {
  // Zeroed before the message goes out, so what is pending afterwards belongs to this load.
  pendingSceneLoads = 0;
  HWND host = GetCOREInterface()->GetMainHWnd();
  const char* path = getSceneServerFile();
  const LRESULT loaded = SendMessageA(host, serverLoadSceneMessage, 0, reinterpret_cast<LPARAM>(path));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(sceneLoadTimeoutMs);
  while (pendingSceneLoads > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      KUtils::postClientString("The received scene did not finish loading in time; the job is refused.");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    MSG message;
    // Messages for this thread's windows are handled only when it fetches them, so the wait has to
    // pump them for a load that depends on them to finish.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  // A scene that did not load would render whatever scene and renderer were there before.
  KRender* renderer = loaded ? currentRenderer() : nullptr;
  if (!renderer) {
    KUtils::postClientString("The received scene could not be loaded; the job is refused.");
    return 0;
  }
  jobRenderer = renderer;
  // Marks the renderer as working on a distributed job until unloadScene takes the mark back.
  jobRenderer->setDistributedJob(1);
  return 1;
}

// Ends the job: the scene file goes, the renderer loses its mark, and the host returns to the
// quiet mode that getSequenceData last saved.
void MaxDistRend::unloadScene() {
  DeleteFileA(getSceneServerFile());
  if (jobRenderer) jobRenderer->setDistributedJob(0);
  jobRenderer = nullptr;
  GetCOREInterface()->SetQuietMode(savedQuietMode);
}

// Without a KRender the record is still returned, holding only its reset values. Pair each call
// with unloadScene: a second call in between would save the quiet mode set here as if it were the
// host's own.
KUtils::KeloSequenceData* MaxDistRend::getSequenceData() {
  resetSequenceData();
  if (!jobRenderer) jobRenderer = currentRenderer();
  Interface* host = GetCOREInterface();
  savedQuietMode = host->GetQuietMode();
  // Set before the record is filled; KRender::renderThreads answers 0 in this mode.
  if (!savedQuietMode) host->SetQuietMode(TRUE);
  if (jobRenderer) jobRenderer->fillJobSequenceData(jobSequenceData);
  return &jobSequenceData;
}

// request must not be null, as its time word is read. The five fields are cleared first so that
// nothing from the previous frame remains if no renderer fills them.
KUtils::KeloFrameData* MaxDistRend::getFrameData(const int* request) {
  debugPrintf("[MaxDistRend::getFrameData] sdata.lastFrameTime=%i\n", jobSequenceData.lastFrameTime);
  jobFrameData.targetBitmap = nullptr;
  jobFrameData.lastPass = 0;
  jobFrameData.gbufferChannelMask = 0;
  jobFrameData.frameBitmap = nullptr;
  jobFrameData.nodeView = 0;
  if (!jobRenderer) jobRenderer = currentRenderer();
  if (jobRenderer) jobRenderer->fillJobFrameData(jobFrameData, request);
  // Updated after the filling, so until then the record still holds the previous frame's time, or
  // INT_MIN before the first.
  jobSequenceData.lastFrameTime = request[frameRequestTimeWord];
  return &jobFrameData;
}

void* MaxDistRend::getReservedBlock() {
  reserved.hostWindow = GetCOREInterface()->GetMainHWnd();
  return &reserved;
}

// With a null out it answers the block's size in bytes, so a caller can ask first, provide the
// room and call again for the copy.
int MaxDistRend::getFrameRequest(int* out) {
  if (!out) return static_cast<int>(sizeof frameRequest);
  std::memcpy(out, frameRequest, sizeof frameRequest);
  return 1;
}

// block must hold at least as many bytes as frameRequest, since all of them are copied.
void MaxDistRend::setFrameRequest(const int* block) { std::memcpy(frameRequest, block, sizeof frameRequest); }

// Returns the record to its empty state before each filling. The other pointers are just dropped;
// the filter is the one object deleted here.
void MaxDistRend::resetSequenceData() {
  RendererSequenceData& data = jobSequenceData;
  data.progress = nullptr;
  data.reserved0 = nullptr;
  // The record owns its filter: a reset without Close in between must not leak it.
  delete data.imageFilter;
  // Must become null after the delete, or the next delete of this filter would free it twice.
  data.imageFilter = nullptr;
  data.rayServer = nullptr;
  data.reserved1 = nullptr;
  data.renderCamera = nullptr;
  data.reserved2 = nullptr;
  data.lightSampling = nullptr;
  data.globalLightManager = nullptr;
  data.distributedRenderer = nullptr;
  data.threadManager = nullptr;
  data.cameraSampler = nullptr;
  data.reserved3 = 0;
  data.reserved4 = 0;
  data.regionDoneCallback = nullptr;
  data.regionSequence = nullptr;
  data.numThreads = 0;
  data.reserved5 = 0;
  data.renderHosts = nullptr;
  data.timeStart = 0.0;
  data.timeEnd = 0.0;
  resetSequenceParams(data.params);
  data.sceneRoot = nullptr;
  data.cameraNode = nullptr;
  data.defaultLights = nullptr;
  data.numDefaultLights = 0;
  data.environmentMap = nullptr;
  data.giEnvironment = nullptr;
  data.reflectEnvironment = nullptr;
  data.refractEnvironment = nullptr;
  data.atmosphere = nullptr;
  data.renderEffect = nullptr;
  data.toneOperator = nullptr;
  data.filterKernel = nullptr;
  data.renderer = nullptr;
  data.autoSaveNames = nullptr;
  data.overrideMtl = nullptr;
  data.overrideExcludes = nullptr;
  data.mtlEditRender = 0;
  data.bakeNode = nullptr;
  data.bakeMapChannel = 0;
  data.force2Sided = 0;
  data.renderHidden = 0;
  data.useDisplacement = 0;
  data.workInCameraSpace = 0;
  data.instancedObjects = 0;
  data.reserved6 = 0;
  // The smallest int stands for no frame rendered yet, whereas 0 is a valid time.
  data.lastFrameTime = INT_MIN;
}

// Drops the frame's pointers without deleting what they refer to, and clears the same five fields
// as getFrameData does.
void MaxDistRend::clearFrameBitmap() {
  KUtils::FrameData& frame = jobFrameData;
  frame.targetBitmap = nullptr;
  frame.lastPass = 0;
  frame.gbufferChannelMask = 0;
  frame.frameBitmap = nullptr;
  frame.nodeView = 0;
}
