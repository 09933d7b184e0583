/*
 * Walks a material or map tree, collects the bitmap textures that name a file but yield no bitmap
 * at time t, and reports each to the progress callback and the host's log. One set of visited
 * nodes runs through each public call, so shared maps are examined once. Nothing is kept between
 * calls, so a texture that stays unreadable is reported again by the next call.
 */
#include "driver/unreadablemaps.h"

#include "driver/missingfiles.h"
#include "foundation/debugoutput.h"
#include "geometry/krenderinstance.h"
#include "host/bitmaptex.h"
#include "host/coreinterface.h"
#include "host/logsys.h"
#include "host/mtl.h"
#include "sobrane/progresscallback.h"

#include <set>

namespace {

void findUnreadable(MtlBase* m, int t, std::set<BitmapTex*>& found, std::set<MtlBase*>& seen) {
  // The insert fails for a node already visited, which ends the walk on shared branches and would
  // also stop a cycle.
  if (!m || !seen.insert(m).second) return;
  if (m->SuperClassID() == TEXMAP_CLASS_ID && m->ClassID() == bmTexClassID) {
    auto* bitmap = static_cast<BitmapTex*>(static_cast<Texmap*>(m));
    const char* file = bitmap->GetMapName();
    // A texture with no file name is passed over, since it has no file that could have failed to
    // load.
    if (file && file[0] && !bitmap->GetBitmap(t)) found.insert(bitmap);
  }
  for (int i = 0; i < m->NumSubTexmaps(); i++) findUnreadable(m->GetSubTexmap(i), t, found, seen);
  // Maps have no sub-materials, and the cast below is valid for materials alone.
  if (m->SuperClassID() != MATERIAL_CLASS_ID) return;
  Mtl* mtl = static_cast<Mtl*>(m);
  for (int i = 0; i < mtl->NumSubMtls(); i++) findUnreadable(mtl->GetSubMtl(i), t, found, seen);
}

// Warns about each unreadable bitmap texture below root that no earlier call with seen found;
// place tells where the texture is used.
void warnBelow(MtlBase* root, const char* place, int t, std::set<MtlBase*>& seen, KUtils::ProgressCallback* progress) {
  std::set<BitmapTex*> found;
  findUnreadable(root, t, found, seen);
  for (BitmapTex* bitmap : found) {
    char text[1024];
    boundedPrintf(text, sizeof(text),
                  "The image file \"%s\" of the map \"%s\" %s cannot be read as an image; the map renders black.",
                  bitmap->GetMapName(), bitmap->GetName(), place);
    // Passed as an argument and not as the format, because file and map names may contain percent
    // signs.
    if (progress) progress->warning("%s", text);
    GetCOREInterface()->Log()->LogEntry(SYSLOG_WARN, FALSE, "Kelo", "%s\n", text);
  }
}

}  // namespace

void warnUnreadableMaps(KRenderInstance& instance, int t, KUtils::ProgressCallback* progress) {
  char place[600];
  boundedPrintf(place, sizeof(place), "on node \"%s\"", instance.name);
  std::set<MtlBase*> seen;
  warnBelow(instance.mtl, place, t, seen, progress);
}

void warnUnreadableEnvironmentMaps(const KUtils::SequenceData& data, int t, KUtils::ProgressCallback* progress) {
  // Shared by all entries, so a texture used by two of them is reported under the first one's name
  // only.
  std::set<MtlBase*> seen;
  for (const SceneWideMap& entry : environmentMaps(data)) {
    char place[100];
    boundedPrintf(place, sizeof(place), "in %s", entry.name);
    warnBelow(entry.map, place, t, seen, progress);
  }
}
