#include "host/kelo/loadedscene.h"

#include "host/coreinterface.h"
#include "host/reference.h"
#include "host/scene.h"

// References what the scene made until the scene goes; a target that nothing else references
// is freed with it.
class LoadedScene::Library : public ReferenceMaker {
public:
  int NumRefs() override { return static_cast<int>(targets_.size()); }
  RefTargetHandle GetReference(int i) override { return targets_[static_cast<size_t>(i)]; }
  void SetReference(int i, RefTargetHandle target) override { targets_[static_cast<size_t>(i)] = target; }

  void add(ReferenceTarget *target) {
    targets_.push_back(nullptr);
    ReplaceReference(NumRefs() - 1, target);
  }

private:
  std::vector<RefTargetHandle> targets_;
};

LoadedScene::LoadedScene() : scene_(std::make_unique<HostScene>()), library_(std::make_unique<Library>()) {}

LoadedScene::~LoadedScene() {
  Interface *core = GetCOREInterface();
  if (renderer != nullptr && core->GetCurrentRenderer() == renderer)
    core->AssignCurRenderer(nullptr);
  if (environmentMap != nullptr && core->GetEnvironmentMap() == environmentMap)
    core->SetEnvironmentMap(nullptr);
  if (toneOperator != nullptr && core->GetToneOperator() == toneOperator)
    core->SetToneOperator(nullptr);
  library_.reset();
  scene_.reset();
}

void LoadedScene::keep(ReferenceTarget *target) {
  if (target != nullptr)
    library_->add(target);
}
