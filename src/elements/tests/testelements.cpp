/*
 * Supplies the elements, class descriptors and folders that the tests of one run share. The
 * recorded hooks let the base class do its work first and then add an entry to calls, from which a
 * test can read the order of the calls. Both descriptors create the same element class and differ
 * in class ID and parameter block. A global googletest environment makes the folders before the
 * first test, and logLines reads the log below them.
 */
#include "testelements.h"

#include "host/illumparams.h"
#include "host/paramblockdesc.h"
#include "host/paramtable.h"
#include "testing/scopedvariable.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace elementtest {

void SelfIllumElement::PostIllum(ShadeContext& sc, IllumParams& ip) { postIllumColor(sc, ip.selfIllumOut); }

int SelfIllumElement::registerChannel(KUtils::SequenceData* sequence) {
  // The index comes from the base and is passed on unchanged, so recording it doesn't alter the
  // registration.
  const int index = KeloRenderElement::registerChannel(sequence);
  calls.push_back("register " + std::to_string(index));
  return index;
}

void SelfIllumElement::renderBegin(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::renderBegin(renderer);
  calls.push_back("renderBegin");
}

void SelfIllumElement::renderEnd(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::renderEnd(renderer);
  calls.push_back("renderEnd");
}

void SelfIllumElement::frameBegin(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::frameBegin(renderer);
  // The mask is read after the base's frameBegin, so the entry shows the value as it stands once
  // the base is done.
  calls.push_back("frameBegin " + std::to_string(getFieldMask()));
}

void SelfIllumElement::frameEnd(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::frameEnd(renderer);
  calls.push_back("frameEnd");
}

void SelfIllumElement::enterRendering(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::enterRendering(renderer);
  calls.push_back("enter");
}

void SelfIllumElement::leaveRendering(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::leaveRendering(renderer);
  calls.push_back("leave");
}

namespace {

class Folders : public ::testing::Environment {
public:
  void SetUp() override {
    // The folder comes first because the other two members are built from its path.
    folder.emplace("kelo-elements-run");
    root.emplace(folder->path());
    hostDir.emplace("KELO_HOST_DIR", (*folder / "host").c_str());
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, so the folder outlasts the drive root and the
    // variable that point into it.
    hostDir.reset();
    root.reset();
    folder.reset();
  }

  std::optional<TempFolder> folder;
  std::optional<ScopedDriveRoot> root;
  std::optional<ScopedVariable> hostDir;
};

// Registered during static initialization, so that it is in place before the tests run. Googletest
// owns the object and deletes it; this pointer is kept only for logLines.
Folders* folders = static_cast<Folders*>(::testing::AddGlobalTestEnvironment(new Folders));

class ElementDesc : public ClassDesc2 {
public:
  ElementDesc(const char* name, ULONG partB) : name(name), partB(partB) {}
  int IsPublic() override { return 0; }
  void* Create(BOOL) override { return new SelfIllumElement(this); }
  const char* ClassName() override { return name; }
  SClass_ID SuperClassID() override { return RENDER_ELEMENT_CLASS_ID; }
  // The first part is shared, so partB alone tells the two classes apart.
  Class_ID ClassID() override { return Class_ID(0x7e570e1e, partB); }
  const char* Category() override { return ""; }

private:
  const char* name;
  ULONG partB;
};

ElementDesc selfIllumDesc("TestSelfIllum", 1), bareDesc("TestBare", 2);

// Holds the address of selfIllumDesc, which is defined above it in the same file and is therefore
// constructed earlier.
ParamBlockDesc2 selfIllumParams(
    0, "TestSelfIllum", 0, &selfIllumDesc, P_AUTO_CONSTRUCT, 0, 0, 0,
    {
        paramDef(element_enabled, "enabled", TYPE_BOOL, intValue(1)),
        paramDef(element_filterOn, "filterOn", TYPE_BOOL, intValue(1)),
        paramDef(element_atmosphereOn, "atmosphereOn", TYPE_BOOL, intValue(1)),
        paramDef(element_shadowOn, "shadowOn", TYPE_BOOL, intValue(1)),
        paramDef(element_elementName, "elementName", TYPE_STRING),
        paramDef(element_bitmap, "bitmap", TYPE_BITMAP),
        paramDef(element_color_mapping, "color_mapping", TYPE_BOOL, intValue(1)),
        paramDef(element_keloVFB, "keloVFB", TYPE_BOOL, intValue(1)),
        animatable(paramDef(element_multiplier, "multiplier", TYPE_FLOAT, floatValue(1.0f))),
    });

ParamBlockDesc2 bareParams(0, "TestBare", 0, &bareDesc, P_AUTO_CONSTRUCT, 0, 0, 0,
                           {
                               paramDef(element_enabled, "enabled", TYPE_BOOL, intValue(1)),
                               paramDef(element_atmosphereOn, "atmosphereOn", TYPE_BOOL, intValue(1)),
                               paramDef(element_shadowOn, "shadowOn", TYPE_BOOL, intValue(1)),
                               paramDef(element_elementName, "elementName", TYPE_STRING),
                               paramDef(element_bitmap, "bitmap", TYPE_BITMAP),
                           });

}  // namespace

// Call it only between SetUp and TearDown, since it dereferences the optional folder. A log that
// can't be opened gives an empty vector.
std::vector<std::string> logLines() {
  std::ifstream in(*folders->folder / "c/kelolog.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Cuts through the first "] " of a line that starts with a bracket: in "[12:30] done" it is
    // found at 6, so the text from 8, "done", remains. Other lines, empty ones included, are kept
    // whole.
    const size_t stampEnd = !line.empty() && line[0] == '[' ? line.find("] ") : std::string::npos;
    if (stampEnd != std::string::npos) line = line.substr(stampEnd + 2);
    lines.push_back(line);
  }
  return lines;
}

ClassDesc2* selfIllumElementDesc() { return &selfIllumDesc; }
ClassDesc2* bareElementDesc() { return &bareDesc; }

}  // namespace elementtest
