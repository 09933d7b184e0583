// The host started on the test plug-in folder, as the kelo program starts it, for the tests of the
// classes quilmar registers.
#pragma once

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "host/hostapp.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class StartedHost : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_GE(startHost(kelotest::testPluginFolder().c_str()), 1); }
  static void TearDownTestSuite() { shutDownHost(); }

  // quilmar's descriptor of class index i. quilmar is known by its file: companion plug-ins
  // name their classes "Kelo..." too.
  static ClassDesc2 *quilmarClass(int i) {
    DllDir &dlls = GetCOREInterface()->GetDllDir();
    for (int d = 0; d < dlls.Count(); ++d)
      if (dlls[d].NumberOfClasses() > i && std::filesystem::path(dlls[d].path()).filename() == "libquilmar.so")
        return dlls[d][i];
    return nullptr;
  }
};
