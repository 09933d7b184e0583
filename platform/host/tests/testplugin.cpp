// A plug-in module for the loader tests. TEST_PLUGIN_KIND picks its behaviour: 0 a good
// plug-in with two classes, 1 refuses the attach, 2 lacks the Lib entry points, 3 was built for
// another plug-in API.
#include "host/classdesc.h"
#include "wintrace.h"

#include <windows.h>

#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class TestClassDesc : public ClassDesc2 {
public:
  TestClassDesc(const char *name, SClass_ID superClassID, ULONG a)
      : name_(name), sclass_(superClassID), a_(a) {}
  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return nullptr; }
  const char *ClassName() override { return name_; }
  SClass_ID SuperClassID() override { return sclass_; }
  Class_ID ClassID() override { return Class_ID(a_, 0x7e57); }
  const char *Category() override { return ""; }

private:
  const char *name_;
  SClass_ID sclass_;
  ULONG a_;
};

TestClassDesc kernel("TestKernel", 0x10a0, 1);
TestClassDesc material("TestMaterial", 0xc00, 2);

} // namespace

EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  kwin32::traceCall("test plug-in " + std::to_string(TEST_PLUGIN_KIND) + " reason " +
                    std::to_string(reason));
  return TEST_PLUGIN_KIND == 1 && reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

#if TEST_PLUGIN_KIND != 2
EXPORT const char *LibDescription() { return "Loader test plug-in"; }
EXPORT int LibNumberClasses() { return 3; }
// Index 1 has no class: the host skips null descriptors.
EXPORT ClassDesc2 *LibClassDesc(int i) { return i == 0 ? &kernel : i == 2 ? &material : nullptr; }
EXPORT ULONG LibVersion() { return TEST_PLUGIN_KIND == 3 ? 0x23281400 : 0x23281500; }
#endif
