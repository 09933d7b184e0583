// A renderer plug-in for the program's tests. Each host call appends a line to the file its
// "traceFile" setting names, with what the call received; Render fills the bitmap with its
// "fill" colour, throws at "failAtFrame", answers 0 at "refuseAtFrame", reports progress under
// the title "Rendering frame" and shows its "message" setting in a message box.
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/paramtable.h"
#include "host/renderer.h"
#include "host/rendparams.h"
#include "host/rendprogresscallback.h"
#include "host/singleblockowner.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// C linkage keeps the function names unmangled, so that they can be looked up by name in the
// loaded library; default visibility exports them even when the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// These ids tie each entry of rendererParams to the pblock_ reads in Open, Render and trace, so an
// entry and its reads must use the same one.
enum TestRendererParam : ParamID {
  traceFile,
  fill,
  failAtFrame,
  refuseAtFrame,
  quality,
  gain,
  enabled,
  numThreads,
  overrideMtl,
  message,
  turn,
  preview,
};

class TestRenderer;

class TestRendererDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void *Create(BOOL) override;
  const char *ClassName() override { return "Test Renderer"; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x7e57, 0x4e4d); }
  const char *Category() override { return ""; }
};

TestRendererDesc rendererDesc;

const int previewCheck[] = {1001};

// The two frame settings default to -1, which equals no frame from 0 on, so a scene that leaves
// them alone neither fails nor refuses.
ParamBlockDesc2 rendererParams(
    0, "settings", 0, &rendererDesc, 0, 0, 0, 0,
    {
        paramDef(traceFile, "traceFile", TYPE_FILENAME, textValue("")),
        paramDef(fill, "fill", TYPE_RGBA, pointValue(Point3(0.25f, 0.5f, 0.75f))),
        ranged(paramDef(failAtFrame, "failAtFrame", TYPE_INT, intValue(-1)), intValue(-1), intValue(1000000)),
        ranged(paramDef(refuseAtFrame, "refuseAtFrame", TYPE_INT, intValue(-1)), intValue(-1), intValue(1000000)),
        ranged(paramDef(quality, "quality", TYPE_INT, intValue(5)), intValue(1), intValue(10)),
        ranged(paramDef(gain, "gain", TYPE_FLOAT, floatValue(1.0f)), floatValue(0.0f), floatValue(2.0f)),
        paramDef(enabled, "enabled", TYPE_BOOL, intValue(1)),
        paramDef(numThreads, "system_numThreads", TYPE_INT, intValue(0)),
        paramDef(overrideMtl, "overrideMtl", TYPE_MTL),
        paramDef(message, "message", TYPE_STRING, textValue("")),
        paramDef(turn, "turn", TYPE_ANGLE, floatValue(0.0f)),
        // An integer that the dialog shows as a check box.
        control(paramDef(preview, "preview", TYPE_INT, intValue(0)), TYPE_SINGLECHEKBOX, previewCheck),
    });

// %g drops trailing zeros and keeps six significant digits, so 1.0f is traced as "1" and 0.25f as
// "0.25", where std::to_string would give "1.000000".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string colour(const Color &c) { return number(c.r) + "," + number(c.g) + "," + number(c.b); }

std::string nameOf(MtlBase *target) { return target != nullptr ? target->GetName() : "none"; }

class TestRenderer : public SingleBlockOwner<Renderer> {
public:
  // The block is built from rendererParams, so a new renderer starts with the defaults declared
  // there.
  TestRenderer() { ReplaceReference(0, CreateParameterBlock2(&rendererParams, this)); }

  Class_ID ClassID() override { return rendererDesc.ClassID(); }
  void GetClassName(std::string &name) override { name = rendererDesc.ClassName(); }

  int Open(INode *scene, INode *vnode, ViewParams *, RendParams &rp, HWND, DefaultLight *, int numDefLights,
           RendProgressCallback *) override {
    // A null view is written as "none" and a null scene as -1 nodes, which keeps it distinct from
    // an empty scene's 0. The last field tells whether the core's current renderer is this very
    // instance.
    trace("Open view=" + std::string(vnode != nullptr ? vnode->GetName() : "none") +
          " nodes=" + std::to_string(scene != nullptr ? scene->NumberOfChildren() : -1) + " size=" +
          std::to_string(rp.width) + "x" + std::to_string(rp.height) + " frameDur=" + std::to_string(rp.frameDur) +
          " defaultLights=" + std::to_string(numDefLights) + " quality=" + std::to_string(pblock_->GetInt(quality)) +
          " gain=" + number(pblock_->GetFloat(gain)) + " enabled=" + std::to_string(pblock_->GetInt(enabled)) +
          " threads=" + std::to_string(pblock_->GetInt(numThreads)) + " fill=" + colour(pblock_->GetColor(fill)) +
          " turn=" + number(pblock_->GetFloat(turn)) +
          " overrideMtl=" + nameOf(static_cast<Mtl *>(pblock_->GetReferenceTarget(overrideMtl))) +
          " envMap=" + nameOf(rp.envMap) +
          " current=" + (GetCOREInterface()->GetCurrentRenderer() == this ? "yes" : "no"));
    return 1;
  }

  int Render(TimeValue t, Bitmap *tobm, FrameRendParams &frp, HWND, RendProgressCallback *prog,
             ViewParams *) override {
    // Integer division: with 160 ticks to a frame, t = 320 is frame 2, and so is t = 400.
    const int frame = t / GetTicksPerFrame();
    // Traced before any of the early exits below, so a frame that fails or is refused still leaves
    // its line.
    trace("Render t=" + std::to_string(t) + " time=" + std::to_string(GetCOREInterface()->GetTime()) +
          " bitmap=" + (tobm != nullptr ? std::to_string(tobm->Width()) + "x" + std::to_string(tobm->Height()) : "none") +
          " background=" + colour(frp.background) + " ambient=" + colour(frp.ambient));
    const char *text = pblock_->GetStr(message);
    // Shown on each Render call, before the failure checks; the empty default shows no box.
    if (text != nullptr && text[0] != '\0')
      MessageBoxA(nullptr, text, "Test renderer", MB_OK);
    // Tested before refuseAtFrame, so the exception wins when both settings name the same frame.
    if (frame == pblock_->GetInt(failAtFrame))
      throw std::runtime_error("test failure at frame " + std::to_string(frame));
    // Leaves before the title is set and before any pixel is written.
    if (frame == pblock_->GetInt(refuseAtFrame))
      return 0;
    if (prog != nullptr)
      prog->SetTitle("Rendering frame");
    const Color c = pblock_->GetColor(fill);
    // One row is enough because all rows are alike; its alpha is 1.
    std::vector<BMM_Color_fl> row(static_cast<size_t>(tobm->Width()), BMM_Color_fl{c.r, c.g, c.b, 1.0f});
    for (int y = 0; y < tobm->Height(); ++y) {
      tobm->PutPixels(0, y, tobm->Width(), row.data());
      // Reported after the row is stored and counted from 1, so a bitmap of 4 rows reports 1 of 4
      // up to 4 of 4. An answer of 0 ends the render, with the rows so far left in the bitmap.
      if (prog != nullptr && prog->Progress(y + 1, tobm->Height()) == 0)
        return 0;
    }
    return 1;
  }

  void Close(HWND, RendProgressCallback *) override { trace("Close"); }

private:
  // With no file named, nothing is written. The stream lives for one statement, so each line is
  // flushed and closed before the host call goes on, even if that call then throws; append mode
  // keeps the earlier lines.
  void trace(const std::string &line) {
    const char *file = pblock_->GetStr(traceFile);
    if (file != nullptr && file[0] != '\0')
      std::ofstream(file, std::ios::app) << line << "\n";
  }
};

// Defined here because TestRenderer must be complete. The cast comes before the conversion to
// void*, which forgets the type: the pointer then holds the address of the Renderer part.
void *TestRendererDesc::Create(BOOL) { return static_cast<Renderer *>(new TestRenderer); }

} // namespace

EXPORT const char *LibDescription() { return "Kelo test renderer"; }
EXPORT int LibNumberClasses() { return 1; }
// Index 0 is the only valid one, in step with the count of 1 above; others give null.
EXPORT ClassDesc2 *LibClassDesc(int i) { return i == 0 ? &rendererDesc : nullptr; }
EXPORT ULONG LibVersion() { return (HOST_PLUGIN_API << 8) | 0x23280000; }
