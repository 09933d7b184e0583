/*
 * Serves pixel values straight from the core's fragment instead of an accumulated channel: each
 * getValue names its field with a small function, and getFragmentField does the shared choice of
 * fragment, division and copy.
 */
#include "elements/kelofragmentelements.h"

#include "driver/sequencedata.h"
#include "host/bitmap.h"
#include "sobrane/shadefragment.h"

#include <cstring>

using KUtils::ShadeFragment;
using KUtils::Vector;

void KeloFragmentElement::getFragmentField(void* out, const ShadeFragment* accumulated, const ShadeFragment* filtered,
                                           Vector (*field)(const ShadeFragment&)) {
  Vector v;
  if (filterOn) {
    if (!filtered) return;
    v = field(*filtered);
  } else {
    if (!accumulated) return;
    // The accumulated fields are sums over samples: an alpha sum of 3 at weight 4 gives 0.75.
    v = field(*accumulated) / accumulated->weight;
  }
  if (out) memcpy(out, &v, sizeof v);
}

void KeloNormals::getValue(int, int, void* out, const ShadeFragment* accumulated, const ShadeFragment* filtered, float,
                           int) {
  getFragmentField(out, accumulated, filtered, [](const ShadeFragment& f) { return f.normal; });
}

void KeloNormals::putPixel(int, int, const void* value, BMM_Color_fl* out, float alpha) {
  *out = signedVectorPixel(value, alpha);
}

void KeloAlpha::getValue(int, int, void* out, const ShadeFragment* accumulated, const ShadeFragment* filtered, float,
                         int) {
  getFragmentField(out, accumulated, filtered,
                   [](const ShadeFragment& f) { return Vector(f.alpha.r, f.alpha.g, f.alpha.b); });
}

// Unlike the base version it leaves registered at 0, so a later SetPBBitmap does not refresh the
// bitmap fetched here.
int KeloAlpha::registerChannel(KUtils::SequenceData* sequence) {
  bitmap = getElementBitmap();
  sequenceTime = static_cast<TimeValue>(sequence->timeStart);
  sequence->renderChannels.channels.append(this);
  return sequence->renderChannels.channels.count - 1;
}

// The frame buffer is asked first, so its setting overrides the enabled parameter.
int KeloAlpha::isEnabled() { return ownFrameBufferOn() ? 0 : pblock->GetInt(element_enabled); }
