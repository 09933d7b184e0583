#include "driver/unreadablemaps.h"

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
  if (!m || !seen.insert(m).second) return;
  if (m->SuperClassID() == TEXMAP_CLASS_ID && m->ClassID() == bmTexClassID) {
    auto* bitmap = static_cast<BitmapTex*>(static_cast<Texmap*>(m));
    const char* file = bitmap->GetMapName();
    if (file && file[0] && !bitmap->GetBitmap(t)) found.insert(bitmap);
  }
  for (int i = 0; i < m->NumSubTexmaps(); i++) findUnreadable(m->GetSubTexmap(i), t, found, seen);
  if (m->SuperClassID() != MATERIAL_CLASS_ID) return;
  Mtl* mtl = static_cast<Mtl*>(m);
  for (int i = 0; i < mtl->NumSubMtls(); i++) findUnreadable(mtl->GetSubMtl(i), t, found, seen);
}

}  // namespace

void warnUnreadableMaps(KRenderInstance& instance, int t, KUtils::ProgressCallback* progress) {
  std::set<BitmapTex*> found;
  std::set<MtlBase*> seen;
  findUnreadable(instance.mtl, t, found, seen);
  for (BitmapTex* bitmap : found) {
    char text[1024];
    boundedPrintf(text, sizeof(text),
                  "The image file \"%s\" of the map \"%s\" on node \"%s\" cannot be read as an image; the map "
                  "renders black.",
                  bitmap->GetMapName(), bitmap->GetName(), instance.name);
    if (progress) progress->warning("%s", text);
    GetCOREInterface()->Log()->LogEntry(SYSLOG_WARN, FALSE, "Kelo", "%s\n", text);
  }
}
