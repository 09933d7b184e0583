// The host started on the test plug-in folder, as the kelo program starts it, for the tests of the
// classes quilmar registers.
#pragma once

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "host/hostapp.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <string>

class StartedHost : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_GE(startHost(kelotest::testPluginFolder().c_str()), 1); }
  static void TearDownTestSuite() { shutDownHost(); }

  // quilmar's descriptor of class index i; the folder's companion plug-ins have Kelo classes too.
  static ClassDesc2 *quilmarClass(int i) {
    DllDir &dlls = GetCOREInterface()->GetDllDir();
    const std::string module = "/libquilmar.so";
    for (int d = 0; d < dlls.Count(); ++d) {
      const std::string &path = dlls[d].path();
      if (path.size() >= module.size() && path.compare(path.size() - module.size(), module.size(), module) == 0)
        return dlls[d].NumberOfClasses() > i ? dlls[d][i] : nullptr;
    }
    return nullptr;
  }
};
