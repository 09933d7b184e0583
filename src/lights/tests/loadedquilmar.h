// quilmar loaded from its plug-in folder the way the host loads it, for the tests of the classes
// it registers; unloading gives the program's tests back the ray server linked in.
#pragma once

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "raycast/rayserver.h"

#include <gtest/gtest.h>

#include <string>

class LoadedQuilmar : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dlls().LoadDll((std::string(KELO_TEST_PLUGIN_DIR) + "/libquilmar.so").c_str()));
  }
  void TearDown() override {
    dlls().UnloadAllDlls();
    registerRayServer();
  }
  static DllDir& dlls() { return GetCOREInterface()->GetDllDir(); }
  // Entry index of the loaded module's class table.
  static ClassDesc2* classAt(int index) { return dlls()[dlls().Count() - 1][index]; }
  // A string of the module of descriptor.
  static std::string text(ClassDesc2* descriptor, int stringId) {
    char buffer[256] = {};
    LoadStringA(descriptor->HInstance(), static_cast<UINT>(stringId), buffer, sizeof buffer);
    return buffer;
  }
};
