// Render elements in renders of the kelo program's scenes, on the host started with the plug-ins
// that the program loads, the elements added to the host's render elements as the render dialog
// adds them.
//
// The scene, from straight above with an orthographic camera: the 64 x 32 image spans x from -1 to
// 1 and y from -0.5 to 0.5 in pixels of 1/32, pixel (0, 0) at the top left. Two planes of 0.75 x
// 0.75 lie at x = -0.5 and x = 0.5, each with the host's standard material; the light is off and
// the ambient light black, so each material's self-illumination, diffuse colour times its amount,
// is all its lighting. Filtering is off and each pixel takes four samples of weight 1, so that an
// element that read its sums instead of its values per weight would show four times its value.
#include "elements/kelobakeelement.h"
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/inode.h"
#include "host/kelo/imageoutput.h"
#include "host/kelo/loadedscene.h"
#include "host/kelo/pluginclasses.h"
#include "host/kelo/renderjob.h"
#include "host/kelo/scenereader.h"
#include "host/kelo/terminalprogress.h"
#include "host/keytrack.h"
#include "host/pbbitmap.h"
#include "host/renderer.h"
#include "host/rendparams.h"
#include "host/scene.h"
#include "kelotestsupport.h"
#include "testelements.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace elementtest;

constexpr int width = 64, height = 32;

std::string sceneText(bool ownFrameBuffer) {
  return std::string(R"({
    "image": {"width": 64, "height": 32},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 2, "output_on": )") +
         (ownFrameBuffer ? "true" : "false") + R"(},
    "materials": {
      "glowing": {"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6], "selfIllumAmount": 1}},
      "veiled": {"class": "Standard", "params": {"diffuse": [0.8, 0.1, 0.3], "selfIllumAmount": 0.5, "opacity": 0.5}}
    },
    "nodes": [
      {"name": "left", "material": "glowing", "transform": {"position": [-0.5, 0, 0]},
       "object": {"type": "plane", "length": 0.75, "width": 0.75}},
      {"name": "right", "material": "veiled", "transform": {"position": [0.5, 0, 0]},
       "object": {"type": "plane", "length": 0.75, "width": 0.75}},
      {"name": "light", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 5]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ]
  })";
}

struct ElementDeleter {
  void operator()(KeloRenderElement* element) const { element->DeleteThis(); }
};
using ElementPtr = std::unique_ptr<SelfIllumElement, ElementDeleter>;

struct Pixel {
  float r, g, b, a;
};

class ElementRender : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_GE(startHost(kelotest::testPluginFolder().c_str()), 1); }
  static void TearDownTestSuite() { shutDownHost(); }

  void TearDown() override { GetCOREInterface()->GetCurRenderElementMgr()->RemoveAllRenderElements(); }

  // A new element of the test class in the render dialog's list, with a float bitmap of the image's
  // size.
  SelfIllumElement* addElement() {
    elements.emplace_back(makeElement(selfIllumElementDesc()));
    SelfIllumElement* element = elements.back().get();
    BitmapInfo info;
    info.SetWidth(width);
    info.SetHeight(height);
    info.SetType(BMM_FLOAT_RGBA_32);
    PBBitmap* value = new PBBitmap(info);
    value->bm = TheManager->Create(&info);
    element->SetPBBitmap(value);
    GetCOREInterface()->GetCurRenderElementMgr()->AppendRenderElement(element);
    return element;
  }

  std::unique_ptr<LoadedScene> loadScene(bool ownFrameBuffer) {
    return readSceneFile(kelotest::writeFile(folder / "scene.json", sceneText(ownFrameBuffer)));
  }

  // Renders frame as the kelo program renders it; false when the render failed.
  bool render(LoadedScene& scene, int frame) {
    ImageOutput output(folder / "out.png", 0, "", frame, frame);
    std::ostringstream terminal, out, err;
    TerminalProgress progress(terminal, false);
    try {
      RenderJob(scene, output, progress, out, err).run(frame, frame);
    } catch (...) {
      ADD_FAILURE() << err.str();
      return false;
    }
    return true;
  }

  static Pixel at(KeloRenderElement& element, int x, int y) {
    BMM_Color_fl p;
    element.getElementBitmap()->GetPixels(x, y, 1, &p);
    return {p.r, p.g, p.b, p.a};
  }

  TempFolder folder{"kelo-elements"};
  std::vector<ElementPtr> elements;
};

// The centre of the left plane is pixel (16, 16), of the right one (48, 16); 0.75 units are 24
// pixels, so each spans 12 pixels either side of its centre.
bool onLeftPlane(int x, int y) { return x >= 5 && x < 28 && y >= 5 && y < 28; }
bool onRightPlane(int x, int y) { return x >= 37 && x < 60 && y >= 5 && y < 28; }
bool offPlanes(int x, int y) { return (x < 3 || x > 61 || (x > 29 && x < 35)) || y < 3 || y > 29; }

void expectPixel(const Pixel& p, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(p.r, r);
  EXPECT_FLOAT_EQ(p.g, g);
  EXPECT_FLOAT_EQ(p.b, b);
  EXPECT_FLOAT_EQ(p.a, a);
}

TEST_F(ElementRender, TheElementsBitmapHoldsEachObjectsValueTimesTheMultiplierAtTheFrame) {
  for (bool ownFrameBuffer : {false, true}) {
    SCOPED_TRACE(ownFrameBuffer ? "own frame buffer" : "host bitmap");
    std::unique_ptr<LoadedScene> scene = loadScene(ownFrameBuffer);
    ASSERT_NE(scene, nullptr);
    SelfIllumElement* element = addElement();
    // The multiplier is 1 at frame 0 and 2 at frame 1, the frame rendered.
    AnimateOn();
    element->GetParamBlock(0)->SetValue(element_multiplier, GetTicksPerFrame(), 2.0f);
    AnimateOff();
    ASSERT_TRUE(render(*scene, 1));

    EXPECT_EQ(element->calls, (std::vector<std::string>{"register 2", "renderBegin", "frameBegin 3", "enter", "leave",
                                                        "frameEnd", "renderEnd"}));
    EXPECT_EQ(element->isRegistered(), 0);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        const Pixel p = at(*element, x, y);
        // Self-illumination (0.2, 0.4, 0.6) on the opaque plane; (0.4, 0.05, 0.15) on the plane of
        // opacity 0.5, whose pixels have alpha 0.5; nothing where no object is.
        if (onLeftPlane(x, y))
          expectPixel(p, 0.4f, 0.8f, 1.2f, 1.0f);
        else if (onRightPlane(x, y))
          expectPixel(p, 0.8f, 0.1f, 0.3f, 0.5f);
        else if (offPlanes(x, y))
          expectPixel(p, 0.0f, 0.0f, 0.0f, 0.0f);
      }
    TearDown();
    elements.clear();
  }
}

TEST_F(ElementRender, ADisabledElementRegistersNothingAndKeepsItsBitmap) {
  std::unique_ptr<LoadedScene> scene = loadScene(false);
  ASSERT_NE(scene, nullptr);
  SelfIllumElement* off = addElement();
  off->SetEnabled(FALSE);
  SelfIllumElement* on = addElement();
  ASSERT_TRUE(render(*scene, 0));
  EXPECT_TRUE(off->calls.empty());
  EXPECT_EQ(off->getChannelIndex(), -1);
  // The enabled one is registered behind the renderer's colour and alpha, as if alone.
  ASSERT_FALSE(on->calls.empty());
  EXPECT_EQ(on->calls[0], "register 2");
  expectPixel(at(*on, 16, 16), 0.2f, 0.4f, 0.6f, 1.0f);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const Pixel p = at(*off, x, y);
      ASSERT_EQ(p.r + p.g + p.b + p.a, 0.0f) << x << ", " << y;
    }
  // The renderer names every element of the list, one level further in.
  const std::vector<std::string> lines = logLines();
  const std::string detected = "A render elements manager with 2 elements detected";
  size_t found = lines.size();
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].size() >= detected.size() && lines[i].compare(lines[i].size() - detected.size(), detected.size(), detected) == 0)
      found = i;
  ASSERT_LT(found + 2, lines.size());
  const size_t indent = lines[found].find_first_not_of(' ');
  for (size_t i = found + 1; i <= found + 2; i++) {
    EXPECT_GT(lines[i].find_first_not_of(' '), indent) << lines[i];
    EXPECT_EQ(lines[i].substr(lines[i].find_first_not_of(' ')), "Render element: TestSelfIllum");
  }
}

// A bake element in a render that hands it no render bitmap takes part with a null element bitmap:
// the region-done callback writes none of its pixels, not even into its bitmap parameter's
// bitmap, and goes on to the next element.
TEST_F(ElementRender, ABakeElementWithoutARenderBitmapIsWrittenNowhere) {
  std::unique_ptr<LoadedScene> scene = loadScene(false);
  ASSERT_NE(scene, nullptr);
  ClassDesc2* desc = findClassByName(BAKE_ELEMENT_CLASS_ID, "KeloCompleteMap");
  ASSERT_NE(desc, nullptr);
  std::unique_ptr<KeloBakeElement, void (*)(KeloBakeElement*)> bake(
      static_cast<KeloBakeElement*>(static_cast<IRenderElement*>(desc->Create(FALSE))),
      [](KeloBakeElement* element) { element->DeleteThis(); });
  BitmapInfo info;
  info.SetWidth(width);
  info.SetHeight(height);
  info.SetType(BMM_FLOAT_RGBA_32);
  PBBitmap* value = new PBBitmap(info);
  value->bm = TheManager->Create(&info);
  bake->SetPBBitmap(value);
  GetCOREInterface()->GetCurRenderElementMgr()->AppendRenderElement(bake.get());
  SelfIllumElement* after = addElement();
  ASSERT_TRUE(render(*scene, 0));

  EXPECT_EQ(bake->getChannelIndex(), 2);
  EXPECT_EQ(bake->getBitmap(), nullptr);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      BMM_Color_fl p;
      value->bm->GetPixels(x, y, 1, &p);
      ASSERT_EQ(p.r + p.g + p.b + p.a, 0.0f) << x << ", " << y;
    }
  EXPECT_EQ(after->getChannelIndex(), 3);
  expectPixel(at(*after, 16, 16), 0.2f, 0.4f, 0.6f, 1.0f);
}

// A field render renders each field as a frame of its own: the element takes each field's mask,
// and each field's rows land on their own rows of the bitmap.
TEST_F(ElementRender, FieldsWriteTheirOwnRowsUnderTheirOwnMask) {
  std::unique_ptr<LoadedScene> scene = loadScene(false);
  ASSERT_NE(scene, nullptr);
  SelfIllumElement* element = addElement();
  Interface* core = GetCOREInterface();
  core->SetRendWidth(width);
  core->SetRendHeight(height);
  core->setRenderViewNode(scene->camera);
  RendParams params;
  core->SetupRendParams(params, nullptr, RENDTYPE_NORMAL);
  params.fieldRender = TRUE;
  ASSERT_TRUE(scene->renderer->Open(scene->scene().GetRootNode(), scene->camera, nullptr, params, nullptr));
  BitmapInfo info;
  info.SetWidth(width);
  info.SetHeight(height);
  info.SetType(BMM_FLOAT_RGBA_32);
  info.SetFlags(MAP_HAS_ALPHA);
  Bitmap* image = TheManager->Create(&info);
  FrameRendParams frame;
  EXPECT_TRUE(scene->renderer->Render(0, image, frame, nullptr));
  scene->renderer->Close(nullptr);
  image->DeleteThis();

  EXPECT_EQ(element->calls,
            (std::vector<std::string>{"register 2", "renderBegin", "frameBegin 1", "enter", "leave", "frameEnd",
                                      "frameBegin 2", "enter", "leave", "frameEnd", "renderEnd"}));
  for (int y = 5; y < 28; y++) {
    SCOPED_TRACE(y);
    expectPixel(at(*element, 16, y), 0.2f, 0.4f, 0.6f, 1.0f);
  }
  expectPixel(at(*element, 16, 1), 0.0f, 0.0f, 0.0f, 0.0f);
  expectPixel(at(*element, 16, 30), 0.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace
