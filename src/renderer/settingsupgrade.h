// What a scene load leaves to run after the whole scene has loaded: the renderer's settings
// upgrade, and on a render server the count of scene loads still pending.
#pragma once

#include "host/iload.h"

class KRender;

// Runs the settings upgrade of the renderer it was made for, then deletes itself.
class SettingsUpgradeCallback final : public PostLoadCallback {
public:
  explicit SettingsUpgradeCallback(KRender* renderer) : renderer(renderer) {}
  void proc(ILoad* iload) override;

private:
  KRender* renderer;
};

// Tells the distributed renderer that one scene load has finished, then deletes itself.
class ServerLoadCallback final : public PostLoadCallback {
public:
  void proc(ILoad* iload) override;
};

// While the flag is nonzero, the settings upgrade shows no message boxes. 0 at start.
void setSilentMode(int silent);
int getSilentMode();

// Copies the parameters that the oldest files kept in the GI block and in the retired
// depth-of-field and motion-blur blocks into the blocks that hold them now.
void runMigrationA(const KRender& renderer);
// Copies the image-sampler parameters that older files kept in the ImageSampler block into the
// per-sampler blocks that exist; nothing without the ImageSampler block.
void runMigrationB(const KRender& renderer);
