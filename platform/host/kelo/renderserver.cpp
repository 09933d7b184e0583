#include "host/kelo/renderserver.h"

#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/inode.h"
#include "host/kelo/cancelsignals.h"
#include "host/kelo/hostmessages.h"
#include "host/kelo/terminalprogress.h"
#include "host/mainwindow.h"
#include "host/objlightdesc.h"
#include "host/particleflow.h"
#include "host/renderer.h"
#include "host/rendparams.h"
#include "host/object.h"
#include "sobrane/drjobmessages.h"

#include <bit>
#include <cstdlib>
#include <memory>
#include <ostream>

namespace {

// The words of the renderer's frame request that the host reads (drjobmessages.h).
constexpr int paramsWord = 1, timeWord = 20, widthWord = 22, heightWord = 23;

int countLights(INode *node) {
  int count = 0;
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    INode *child = node->GetChildNode(i);
    Object *object = child->GetObjectRef();
    if (object != nullptr && object->SuperClassID() == LIGHT_CLASS_ID)
      ++count;
    count += countLights(child);
  }
  return count;
}

FrameRendParams frameParamsOf(const int *request) {
  const int *word = request + paramsWord;
  auto next = [&] { return std::bit_cast<float>(*word++); };
  FrameRendParams frame;
  for (Color *colour : {&frame.ambient, &frame.background, &frame.globalLightLevel}) {
    colour->r = next();
    colour->g = next();
    colour->b = next();
  }
  frame.frameDuration = next();
  frame.relSubFrameDuration = next();
  for (int *bound : {&frame.regxmin, &frame.regxmax, &frame.regymin, &frame.regymax})
    *bound = *word++;
  frame.blowupCenter.x = next();
  frame.blowupCenter.y = next();
  frame.blowupFactor.x = next();
  frame.blowupFactor.y = next();
  return frame;
}

struct BitmapDeleter {
  void operator()(Bitmap *bitmap) const { bitmap->DeleteThis(); }
};

// One job at a time, run on the main thread as the core asks.
class JobRunner {
public:
  JobRunner(std::ostream &out, std::ostream &err) : out_(out), err_(err), progress_(err, false) {}

  bool handle(UINT message, LPARAM lParam, LRESULT &answer) {
    if (message == KUtils::drOpenJobMessage)
      answer = open();
    else if (message == KUtils::drRenderFrameMessage)
      answer = render(reinterpret_cast<const int *>(lParam));
    else if (message == KUtils::drCloseJobMessage)
      answer = close();
    else
      return false;
    return true;
  }

private:
  int open() {
    Interface *core = GetCOREInterface();
    renderer_ = core->GetCurrentRenderer();
    INode *camera = core->getRenderViewNode();
    if (renderer_ == nullptr || camera == nullptr) {
      out_ << "job refused: the received scene has no renderer or camera" << std::endl;
      return 0;
    }
    RendParams params;
    core->SetupRendParams(params, nullptr, RENDTYPE_NORMAL);
    if (!core->GetUseEnvironmentMap())
      params.envMap = nullptr;
    // As the client's host: a scene without lights is lit along the view.
    defaultLight_.ls.type = DIRECT_LGT;
    defaultLight_.tm = camera->GetNodeTM(core->GetTime());
    const int numDefaultLights = countLights(core->GetRootNode()) == 0 ? 1 : 0;
    const int opened = renderer_->Open(core->GetRootNode(), camera, nullptr, params, nullptr,
                                       numDefaultLights > 0 ? &defaultLight_ : nullptr, numDefaultLights, &progress_);
    settle();
    out_ << "job opened: " << core->GetCurFilePath() << (opened ? "" : " (the renderer refused it)") << std::endl;
    // Made while the client sets its first frame up, in the scene's output size, which frames
    // usually request.
    if (opened)
      makeBitmap(params.width, params.height);
    return opened;
  }

  // The job's bitmap, made anew only when the size changes.
  void makeBitmap(int width, int height) {
    if (width <= 0 || height <= 0) {
      bitmap_.reset();
      return;
    }
    if (bitmap_ && bitmap_->Width() == width && bitmap_->Height() == height)
      return;
    BitmapInfo info;
    info.SetWidth(width);
    info.SetHeight(height);
    info.SetFlags(MAP_HAS_ALPHA);
    bitmap_.reset(TheManager->Create(&info));
  }

  int render(const int *request) {
    if (renderer_ == nullptr || request == nullptr)
      return 0;
    makeBitmap(request[widthWord], request[heightWord]);
    FrameRendParams frame = frameParamsOf(request);
    const TimeValue t = request[timeWord];
    GetCOREInterface()->SetTime(t);
    const int rendered = renderer_->Render(t, bitmap_.get(), frame, nullptr, &progress_, nullptr);
    settle();
    out_ << "job frame " << t / GetTicksPerFrame() << (rendered ? " rendered" : " failed") << std::endl;
    return rendered;
  }

  int close() {
    if (renderer_ != nullptr)
      renderer_->Close(nullptr, &progress_);
    settle();
    renderer_ = nullptr;
    bitmap_.reset();
    out_ << "job closed" << std::endl;
    return 1;
  }

  // A job's warnings and errors show as it goes, not when the server stops, and the host's log
  // does not grow with every job.
  void settle() {
    progress_.endLine();
    showHostMessages(err_);
  }

  std::ostream &out_;
  std::ostream &err_;
  TerminalProgress progress_;
  Renderer *renderer_ = nullptr;
  DefaultLight defaultLight_;
  std::unique_ptr<Bitmap, BitmapDeleter> bitmap_;
};

} // namespace

void becomeRenderServer() {
  const char *mode = std::getenv("VIZIDEDIDOD");
  if (mode == nullptr || mode[0] == '\0')
    setenv("VIZIDEDIDOD", "1", 1);
  GetCOREInterface()->setNetServer(TRUE);
}

void runRenderServer(std::ostream &out, std::ostream &err) {
  // The renderer looks the particle-flow module up once per process, at its first render: a
  // server, which renders scenes of every kind, has it loaded before any job, as a host has from
  // its start-up.
  loadParticleFlowModule();
  showHostMessages(err);
  JobRunner jobs(out, err);
  setMainWindowHandler([&](UINT message, WPARAM, LPARAM lParam, LRESULT &answer) {
    return jobs.handle(message, lParam, answer);
  });
  CancelSignals signals;
  out << "kelo server: waiting for jobs" << std::endl;
  while (!CancelSignals::requested()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLPOSTMESSAGE | QS_SENDMESSAGE);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&message);
  }
  // A job in progress ends now, closed by the handler, while the scene it renders still exists.
  notifyHostShutDown();
  setMainWindowHandler(nullptr);
  out << "kelo server: stopped" << std::endl;
}
