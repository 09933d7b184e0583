// Test programs that render through the core register the renderer's ray server with it for the
// whole run, as the plug-in's module entry does when the host loads the plug-in.
#include "raycast/rayserver.h"

#include <gtest/gtest.h>

namespace {

class RegisteredRayServer : public ::testing::Environment {
public:
  void SetUp() override { registerRayServer(); }
  void TearDown() override { withdrawRayServer(); }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredRayServer);

}  // namespace
