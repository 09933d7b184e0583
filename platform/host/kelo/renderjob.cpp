#include "host/kelo/renderjob.h"

#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/kelo/elementimages.h"
#include "host/kelo/hostmessages.h"
#include "host/kelo/imageoutput.h"
#include "host/kelo/loadedscene.h"
#include "host/kelo/programerror.h"
#include "host/kelo/terminalprogress.h"
#include "host/logsys.h"
#include "host/mtl.h"
#include "host/object.h"
#include "host/objlightdesc.h"
#include "host/renderer.h"
#include "host/rendparams.h"
#include "host/scene.h"

#include <memory>
#include <ostream>
#include <vector>

namespace {

// Closes the renderer's sequence however the frames end. A failure of Close after a failed
// frame is not reported: the frame's fault is the one the user needs.
class OpenSequence {
public:
  OpenSequence(Renderer &renderer, RendProgressCallback &progress) : renderer_(renderer), progress_(progress) {}
  ~OpenSequence() {
    if (!open_)
      return;
    try {
      renderer_.Close(nullptr, &progress_);
    } catch (...) {
    }
  }
  // Closes the sequence now; exceptions reach the caller.
  void close() {
    open_ = false;
    renderer_.Close(nullptr, &progress_);
  }

private:
  Renderer &renderer_;
  RendProgressCallback &progress_;
  bool open_ = true;
};

struct BitmapDeleter {
  void operator()(Bitmap *bitmap) const { bitmap->DeleteThis(); }
};

// The text of the exception being handled.
std::string currentException() {
  try {
    throw;
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}


// A bake renders the textures of the host's selected node, as its bake dialog does: while it
// lives, the selection is the baked node alone; the selection before comes back after.
class BakeSelection {
public:
  explicit BakeSelection(INode *baked) : core_(GetCOREInterface()), active_(baked != nullptr) {
    if (!active_)
      return;
    for (int i = 0; i < core_->GetSelNodeCount(); ++i)
      before_.push_back(core_->GetSelNode(i));
    core_->SelectNode(baked, 1);
  }
  ~BakeSelection() {
    if (!active_)
      return;
    core_->ClearNodeSelection(FALSE);
    for (INode *node : before_)
      core_->SelectNode(node, 0);
  }
  BakeSelection(const BakeSelection &) = delete;
  BakeSelection &operator=(const BakeSelection &) = delete;

private:
  Interface *core_;
  bool active_;
  std::vector<INode *> before_;
};

// Loads the image files of the maps below anim (its sub-animatables, maps in maps included).
void loadMapsOf(Animatable *anim, TimeValue t) {
  if (anim == nullptr)
    return;
  if (anim->SuperClassID() == TEXMAP_CLASS_ID)
    static_cast<Texmap *>(anim)->LoadMapFiles(t);
  for (int i = 0; i < anim->NumSubs(); ++i)
    loadMapsOf(anim->SubAnim(i), t);
}

// The maps that lights hold (a dome light's texture) are loaded as materials' maps are: before
// the frame renders.
void loadLightMaps(INode *node, TimeValue t) {
  Object *reference = node->GetObjectRef();
  Object *base = reference != nullptr ? reference->FindBaseObject() : nullptr;
  if (base != nullptr && base->SuperClassID() == LIGHT_CLASS_ID)
    loadMapsOf(base, t);
  for (int i = 0; i < node->NumberOfChildren(); ++i)
    loadLightMaps(node->GetChildNode(i), t);
}

} // namespace

RenderJob::RenderJob(LoadedScene &scene, ImageOutput &output, TerminalProgress &progress, std::ostream &out,
                     std::ostream &err)
    : scene_(scene), output_(output), progress_(progress), out_(out), err_(err) {}

RenderJob::~RenderJob() = default;

void RenderJob::run(int firstFrame, int lastFrame) {
  Interface *core = GetCOREInterface();
  core->SetAnimRange(Interval(firstFrame * GetTicksPerFrame(), lastFrame * GetTicksPerFrame()));
  core->SetTime(firstFrame * GetTicksPerFrame());

  // The render dialog's settings, and its render parameters from them.
  core->setRenderViewNode(scene_.camera);
  core->SetRendWidth(scene_.width);
  core->SetRendHeight(scene_.height);
  core->SetRendOutputFilename(output_.fileName(firstFrame).c_str());
  core->SetRendSaveFile(TRUE);
  RendParams params;
  core->SetupRendParams(params, nullptr, scene_.bakeNode != nullptr ? RENDTYPE_BAKE_SEL : RENDTYPE_NORMAL);
  BakeSelection bakeSelection(scene_.bakeNode);
  if (!core->GetUseEnvironmentMap())
    params.envMap = nullptr;
  // A scene without lights is lit as the host lights it: by one light shining along the view.
  DefaultLight defaultLight;
  defaultLight.ls.type = DIRECT_LGT;
  defaultLight.tm = scene_.camera->GetNodeTM(firstFrame * GetTicksPerFrame());
  const int numDefaultLights = scene_.lightCount == 0 ? 1 : 0;

  // The first image can be written, or the render does not begin.
  output_.reserve(firstFrame);
  elementImages_ = std::make_unique<ElementImages>(scene_, output_);
  Renderer &renderer = *scene_.renderer;
  int opened = 0;
  try {
    opened = renderer.Open(scene_.scene().GetRootNode(), scene_.camera, nullptr, params, nullptr,
                           numDefaultLights > 0 ? &defaultLight : nullptr, numDefaultLights, &progress_);
  } catch (...) {
    settle();
    throw ProgramError(exitFailure, "the renderer failed to open the render: " + currentException());
  }
  settle();
  if (!opened) {
    // Open also runs the sequence's Close when it ends by a cancel.
    throw ProgramError(exitFailure, progress_.cancelled() ? "render cancelled" : "the renderer did not open the render");
  }
  OpenSequence sequence(renderer, progress_);
  for (int frame = firstFrame; frame <= lastFrame; ++frame)
    renderFrame(frame);
  try {
    sequence.close();
  } catch (...) {
    settle();
    throw ProgramError(exitFailure, "the renderer failed to close the render: " + currentException());
  }
  settle();
  if (errorShown_)
    throw ProgramError(exitFailure, "the renderer reported errors (see above)");
}

void RenderJob::settle() {
  progress_.endLine();
  showMessages();
}

void RenderJob::showMessages() {
  if (showHostMessages(err_))
    errorShown_ = true;
}

void RenderJob::renderFrame(int frame) {
  const TimeValue t = frame * GetTicksPerFrame();
  GetCOREInterface()->SetTime(t);
  BitmapInfo info;
  info.SetWidth(scene_.width);
  info.SetHeight(scene_.height);
  info.SetType(output_.bitmapType());
  info.SetFlags(MAP_HAS_ALPHA);
  std::unique_ptr<Bitmap, BitmapDeleter> bitmap(TheManager->Create(&info));
  if (!bitmap)
    throw ProgramError(exitFailure, "no bitmap of " + std::to_string(scene_.width) + " x " +
                                        std::to_string(scene_.height) + " pixels could be made");
  // A frame renders only when its image can be written.
  output_.reserve(frame);
  loadLightMaps(scene_.scene().GetRootNode(), t);
  FrameRendParams frameParams;
  frameParams.ambient = scene_.ambient;
  frameParams.background = scene_.background;
  int rendered = 0;
  try {
    rendered = scene_.renderer->Render(t, bitmap.get(), frameParams, nullptr, &progress_, nullptr);
  } catch (...) {
    settle();
    throw ProgramError(exitFailure, "the renderer failed at frame " + std::to_string(frame) + ": " + currentException());
  }
  settle();
  if (progress_.cancelled())
    throw ProgramError(exitFailure, "render cancelled at frame " + std::to_string(frame));
  if (!rendered)
    throw ProgramError(exitFailure, "the renderer did not render frame " + std::to_string(frame));
  output_.write(*bitmap, frame);
  if (const long long clamped = bitmap->Storage()->ClampedPixels())
    GetCOREInterface()->Log()->LogEntry(SYSLOG_WARN, FALSE, "Image output",
                                        "%s: %lld pixel(s) held values that the image cannot keep (not a number, "
                                        "or beyond its largest value); they were clamped to finite values\n",
                                        output_.fileName(frame).c_str(), clamped);
  showMessages();
  out_ << "wrote " << output_.fileName(frame) << std::endl;
  for (const std::string &file : elementImages_->write(frame))
    out_ << "wrote " << file << std::endl;
  // The renderer saved the bake's textures as the frame ended; a failed save showed an error.
  if (!errorShown_)
    for (const std::string &file : scene_.bakeFiles)
      out_ << "wrote " << file << std::endl;
}
