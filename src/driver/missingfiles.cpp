/*
 * Finds the bitmap files that the scene refers to but the host cannot locate. Each object that can
 * hold references is marked with a work flag, asked for its own files and then followed into its
 * references, while the collector receives each name through a callback and pairs it with the
 * current referrer. The marks are shared by the whole search, so they are cleared before it
 * starts; a mark left from earlier would silently hide an object and everything that is reached
 * through it.
 */
#include "driver/missingfiles.h"

#include "driver/scenewalk.h"
#include "driver/sequencedata.h"
#include "host/atmospheric.h"
#include "host/coreinterface.h"
#include "host/effect.h"
#include "host/mtl.h"
#include "sobrane/progresscallback.h"

#include <array>

namespace {

// A host work flag: set on each object searched in the current pass.
constexpr DWORD visitedMark = 0x800000;
// The missing files that a render reads; the search follows references itself.
constexpr DWORD enumFlags = FILE_ENUM_MISSING_ONLY | FILE_ENUM_RENDER | FILE_ENUM_DONT_RECURSE | FILE_ENUM_SKIP_INDIRECT;
static_assert(enumFlags == 0x704);

class MissingFilesSearch {
public:
  explicit MissingFilesSearch(MissingFilesCollector& collector) : collector(collector) {}

  void searchNode(INode* node) {
    // A node that an earlier node already reached through a reference is skipped together with its
    // children.
    if (!node || node->TestAFlag(visitedMark)) return;
    collector.referrer = node->GetName();
    searchReferences(node);
    for (int i = node->NumberOfChildren() - 1; i >= 0; i--) searchNode(node->GetChildNode(i));
  }

  void searchNamed(ReferenceMaker* maker, const char* referrer) {
    if (!maker) return;
    collector.referrer = referrer;
    searchReferences(maker);
  }

private:
  void searchReferences(ReferenceMaker* maker) {
    if (!maker || maker->TestAFlag(visitedMark)) return;
    // The mark is set before the recursion, so a cycle of references ends here and an object
    // shared by several nodes reports only once.
    maker->SetAFlag(visitedMark);
    maker->EnumAuxFiles(collector, enumFlags);
    for (int i = maker->NumRefs() - 1; i >= 0; i--) searchReferences(maker->GetReference(i));
  }

  MissingFilesCollector& collector;
};

// The six scene-wide references of the sequence, each may be null.
std::array<ReferenceMaker*, 6> sceneWideReferences(const KUtils::SequenceData& data) {
  return {data.environmentMap, data.giEnvironment, data.reflectEnvironment,
          data.refractEnvironment, data.atmosphere, data.renderEffect};
}

}  // namespace

std::array<SceneWideMap, 4> environmentMaps(const KUtils::SequenceData& data) {
  // A null map is passed over by searchNamed, so an override equal to the environment map is
  // listed only under the first name.
  auto unlessEnvironment = [&](Texmap* map) { return map != data.environmentMap ? map : nullptr; };
  return {{{data.environmentMap, "<Environment map>"},
           {unlessEnvironment(data.giEnvironment), "<Kelo env. GI map>"},
           {unlessEnvironment(data.reflectEnvironment), "<Kelo Refl./Refr. map>"},
           {unlessEnvironment(data.refractEnvironment), "<Kelo Refract. map>"}}};
}

void MissingFilesCollector::RecordName(const char* name) {
  // A std::string must not be built from a null pointer, hence the empty strings.
  MissingFile file{referrer ? referrer : "", name ? name : ""};
  files.Append(1, &file);
}

int findMissingFiles(MissingFilesCollector& collector, KUtils::SequenceData& data) {
  if (data.progress) data.progress->setTitle("Searching for missing bitmap files...");
  collector.files.ZeroCount();
  collector.referrer = nullptr;
  INode* root = GetCOREInterface()->GetRootNode();
  if (root) clearFlagInTree(root, visitedMark);
  for (ReferenceMaker* maker : sceneWideReferences(data))
    if (maker) maker->ClearAFlagInHierarchy(visitedMark);

  MissingFilesSearch search(collector);
  search.searchNode(root);
  search.searchNamed(data.atmosphere, "<Atmospherics>");
  search.searchNamed(data.renderEffect, "<Effects>");
  // These maps come last, so a map that a node or the atmospheric also uses has already been
  // reported under that name.
  for (const SceneWideMap& entry : environmentMaps(data)) search.searchNamed(entry.map, entry.name);

  // Only the root's own references: its child nodes keep the mark until the next search clears it.
  if (root) root->ClearAFlagInHierarchy(visitedMark);
  for (ReferenceMaker* maker : sceneWideReferences(data))
    if (maker) maker->ClearAFlagInHierarchy(visitedMark);
  collector.referrer = nullptr;
  return collector.files.Count() > 0 ? 1 : 0;
}
