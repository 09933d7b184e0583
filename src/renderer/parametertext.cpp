/*
 * Finds a renderer setting by its internal name and writes its current value into the caller's
 * buffer as text. The search hands each parameter of that name to a formatter that picks the text
 * by the parameter's type. A match whose type has no text does not end the search, so another of
 * the same name can still answer. The buffer is emptied before the search, which is what leaves it
 * empty when nothing answers.
 */
#include "renderer/parametertext.h"

#include "host/coreinterface.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "renderer/irradiancemapnames.h"
#include "renderer/krender.h"
#include "renderer/settingsschema.h"

#include <cstdio>
#include <strings.h>

namespace {

// The names that an integer shows instead of its value; null for integers shown as numbers.
const char* const* valueNames(const IParamBlock2& block, ParamID id) {
  // The block is tested first, so that an equal parameter id in another block is not given these
  // names.
  if (block.ID() != irradianceMapBlockId) return nullptr;
  if (id == settings::adv_irradmap_interpolationType) return irradianceInterpolationNames;
  if (id == settings::adv_irradmap_lookupType) return irradianceLookupNames;
  return nullptr;
}

// The value of parameter id as text, or false when its type has none.
bool valueText(IParamBlock2& block, ParamID id, TimeValue t, char* buffer, int length) {
  // The id must have a definition; getParameterText checks that before calling.
  const ParamDef& def = *block.GetParamDef(id);
  switch (def.type) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_ANGLE:
      std::snprintf(buffer, static_cast<size_t>(length), "%g", block.GetFloat(id, t));
      return true;
    case TYPE_INT: {
      const int value = block.GetInt(id, t);
      const char* const* names = valueNames(block, id);
      if (!names)
        std::snprintf(buffer, static_cast<size_t>(length), "%i", value);
      else if (value >= 0 && value <= 3)
        std::snprintf(buffer, static_cast<size_t>(length), "%s", names[value]);
      // Also reached for a named value outside 0 to 3: a value of 7 writes nothing, the buffer
      // stays empty and the search still ends as found.
      return true;
    }
    case TYPE_RGBA: {
      const Color color = block.GetColor(id, t);
      std::snprintf(buffer, static_cast<size_t>(length), "[%g %g %g]", color.r, color.g, color.b);
      return true;
    }
    case TYPE_BOOL:
      std::snprintf(buffer, static_cast<size_t>(length), "%s", block.GetInt(id, t) ? "true" : "false");
      return true;
    case TYPE_STRING:
    case TYPE_FILENAME: {
      const char* text = block.GetStr(id, t);
      std::snprintf(buffer, static_cast<size_t>(length), "%s", text ? text : "");
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

int getParameterText(KRender& renderer, const char* name, char* buffer, int length) {
  if (!buffer || length <= 0) return 0;
  buffer[0] = '\0';
  if (!name || !name[0]) return 0;
  const TimeValue t = GetCOREInterface()->GetTime();
  for (int b = renderer.NumParamBlocks() - 1; b >= 0; b--) {
    IParamBlock2* block = renderer.GetParamBlock(b);
    if (!block) continue;
    for (int i = 0; i < block->NumParams(); i++) {
      const ParamID id = block->IndextoID(i);
      const ParamDef* def = block->GetParamDef(id);
      if (!def || !def->int_name || strcasecmp(def->int_name, name) != 0) continue;
      if (valueText(*block, id, t, buffer, length)) return 1;
    }
  }
  return 0;
}
