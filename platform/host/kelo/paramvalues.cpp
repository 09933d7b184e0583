/*
 * Moves parameter values between JSON descriptions and the parameter blocks of scene objects, and
 * turns them back into text. A caller looks a parameter up by name to get a slot, a block paired
 * with a definition, which the setting and formatting functions then use without checking it for
 * null. The definition's type is reduced to a small kind, and that kind picks the JSON reader, the
 * block getter or the text conversion. Tables go through the same per-value code once for each
 * entry. Files, materials, maps and nodes are resolved by the ParamReferences object the caller
 * passes in.
 */
#include "host/kelo/paramvalues.h"

#include "host/animatable.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/pbbitmap.h"

#include <cstdio>
#include <numbers>
#include <sstream>

namespace {

// What a value looks like to the user, coarser than the block's own types. Setting, formatting and
// text conversion all switch on it, so a new kind needs a case in setOne and formatOne, and in
// paramValueFromText unless plain text suits it.
enum class Kind { integer, toggle, number, angle, colour, point, text, file, bitmap, material, map, node, unsupported };

Kind kindOf(ParamType2 type) {
  // The base type drops the table flag, so a table of floats and a single float are the same kind.
  // Callers test isTabType themselves.
  switch (baseType(type)) {
  case TYPE_INT:
  case TYPE_INDEX:
  case TYPE_RADIOBTN_INDEX:
  case TYPE_TIMEVALUE:
    return Kind::integer;
  case TYPE_BOOL:
    return Kind::toggle;
  case TYPE_FLOAT:
  case TYPE_WORLD:
  case TYPE_PCNT_FRAC:
  case TYPE_COLOR_CHANNEL:
    return Kind::number;
  case TYPE_ANGLE:
    return Kind::angle;
  case TYPE_RGBA:
    return Kind::colour;
  case TYPE_POINT3:
    return Kind::point;
  case TYPE_STRING:
    return Kind::text;
  case TYPE_FILENAME:
    return Kind::file;
  case TYPE_BITMAP:
    return Kind::bitmap;
  case TYPE_MTL:
    return Kind::material;
  case TYPE_TEXMAP:
    return Kind::map;
  case TYPE_INODE:
    return Kind::node;
  default:
    return Kind::unsupported;
  }
}

// Integers behind a check box are switches to the user.
bool isCheckBox(const ParamDef &def) {
  return (def.ctrl_type == TYPE_SINGLECHEKBOX || def.ctrl_type == TYPE_CHECKBUTTON) && def.ctrl_count > 0;
}

// Multiplying turns radians into degrees and dividing does the reverse: 90 / 57.2958 is about
// 1.5708.
constexpr float degreesPerRadian = 180.0f / std::numbers::pi_v<float>;

// Stores one value, at entry tab of a table or at 0 for a single parameter. All values are set at
// time 0.
void setOne(const ParamSlot &slot, const JsonPlace &place, ParamReferences &refs, int tab) {
  const ParamDef &def = *slot.def;
  IParamBlock2 &block = *slot.block;
  BOOL stored = FALSE;
  switch (kindOf(def.type)) {
  case Kind::integer:
    // A JSON true or false is taken for an integer only when a check box shows it; otherwise the
    // value goes to the integer reader below.
    if (place.value().is_boolean() && isCheckBox(def)) {
      stored = block.SetValue(def.ID, 0, place.boolean() ? 1 : 0, tab);
      break;
    }
    // The range is a union read by kind: the i members here, the f members for numbers and angles.
    stored = def.has_range ? block.SetValue(def.ID, 0, place.integer(def.range_low.i, def.range_high.i), tab)
                           : block.SetValue(def.ID, 0, place.integer(), tab);
    break;
  case Kind::toggle:
    stored = block.SetValue(def.ID, 0, place.boolean() ? 1 : 0, tab);
    break;
  case Kind::number:
    stored = def.has_range ? block.SetValue(def.ID, 0, place.floatNumber(def.range_low.f, def.range_high.f), tab)
                           : block.SetValue(def.ID, 0, place.floatNumber(), tab);
    break;
  case Kind::angle: {
    // Degrees, as the rollouts show angles; the block keeps radians.
    float degrees = def.has_range ? place.floatNumber(def.range_low.f, def.range_high.f) : place.floatNumber();
    stored = block.SetValue(def.ID, 0, degrees / degreesPerRadian, tab);
    break;
  }
  case Kind::colour:
    stored = block.SetValue(def.ID, 0, place.color(), tab);
    break;
  case Kind::point:
    stored = block.SetValue(def.ID, 0, place.point3(), tab);
    break;
  case Kind::text:
    stored = block.SetValue(def.ID, 0, place.text(true).c_str(), tab);
    break;
  case Kind::file:
    stored = block.SetValue(def.ID, 0, refs.fileName(place).c_str(), tab);
    break;
  case Kind::bitmap:
    // The bitmap the file holds, which the owner loads when it renders.
    stored = block.SetValue(def.ID, 0, new PBBitmap(BitmapInfo(refs.fileName(place).c_str())), tab);
    break;
  case Kind::material:
    stored = block.SetValue(def.ID, 0, static_cast<ReferenceTarget *>(refs.material(place)), tab);
    break;
  case Kind::map:
    stored = block.SetValue(def.ID, 0, static_cast<ReferenceTarget *>(refs.map(place)), tab);
    break;
  case Kind::node:
    // The resolver gets the block, ID and entry instead of returning a node, so there is no result
    // from SetValue to test here.
    refs.node(place, block, def.ID, tab);
    stored = TRUE;
    break;
  case Kind::unsupported:
    place.error("parameters of this type cannot be set from a description");
  }
  // SetValue reports a refusal only through its return value, so without this test a rejected
  // value would go unnoticed.
  if (!stored)
    place.error("the parameter refused the value (a material or map cannot contain itself)");
}

std::string formatNumber(float v) {
  char text[32];
  // %g keeps six significant digits and drops trailing zeros, so 0.1f prints as 0.1 and not
  // 0.100000001.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// The inverse of setOne, for display: angles come back in degrees, and strings and names come back
// as quoted JSON.
std::string formatOne(const ParamSlot &slot, int tab) {
  const ParamDef &def = *slot.def;
  IParamBlock2 &block = *slot.block;
  switch (kindOf(def.type)) {
  case Kind::integer:
    return std::to_string(block.GetInt(def.ID, 0, tab));
  case Kind::toggle:
    return block.GetInt(def.ID, 0, tab) ? "true" : "false";
  case Kind::number:
    return formatNumber(block.GetFloat(def.ID, 0, tab));
  case Kind::angle:
    return formatNumber(block.GetFloat(def.ID, 0, tab) * degreesPerRadian);
  case Kind::colour:
  case Kind::point: {
    Point3 p = block.GetPoint3(def.ID, 0, tab);
    return "[" + formatNumber(p.x) + ", " + formatNumber(p.y) + ", " + formatNumber(p.z) + "]";
  }
  case Kind::text:
  case Kind::file: {
    const char *s = block.GetStr(def.ID, 0, tab);
    // The replace handler substitutes bytes that are not valid UTF-8; the default handler would
    // throw on them. A null string prints as "".
    return Json(s != nullptr ? s : "").dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  case Kind::bitmap: {
    auto *value = static_cast<PBBitmap *>(block.GetReferenceTarget(def.ID, 0, tab));
    return value != nullptr ? Json(value->bi.Name()).dump(-1, ' ', false, Json::error_handler_t::replace) : "none";
  }
  case Kind::material:
  case Kind::map: {
    auto *target = static_cast<MtlBase *>(block.GetReferenceTarget(def.ID, 0, tab));
    return target != nullptr ? Json(target->GetName()).dump(-1, ' ', false, Json::error_handler_t::replace) : "none";
  }
  case Kind::node: {
    auto *node = static_cast<INode *>(block.GetReferenceTarget(def.ID, 0, tab));
    return node != nullptr ? Json(node->GetName()).dump(-1, ' ', false, Json::error_handler_t::replace) : "none";
  }
  case Kind::unsupported:
    break;
  }
  return "(not shown)";
}

} // namespace

// Searches the blocks in order and returns the first match, so a name used in two blocks reaches
// only the earlier one. An empty or unknown name gives an empty slot, which callers must test for
// before using it.
ParamSlot findParam(Animatable &owner, const std::string &name) {
  if (name.empty())
    return {};
  for (int b = 0; b < owner.NumParamBlocks(); ++b) {
    IParamBlock2 *block = owner.GetParamBlock(b);
    if (block == nullptr)
      continue;
    int i = block->GetDesc()->NameToIndex(name.c_str());
    if (i >= 0)
      return {block, &block->GetDesc()->paramDefAt(i)};
  }
  return {};
}

// Lists names in block order, the order findParam searches, leaving out unnamed parameters. A name
// that occurs in two blocks is listed twice.
std::vector<std::string> paramNames(Animatable &owner) {
  std::vector<std::string> names;
  for (int b = 0; b < owner.NumParamBlocks(); ++b) {
    IParamBlock2 *block = owner.GetParamBlock(b);
    for (int i = 0; block != nullptr && i < block->NumParams(); ++i) {
      const char *name = block->GetDesc()->paramDefAt(i).int_name;
      if (name != nullptr && name[0] != '\0')
        names.emplace_back(name);
    }
  }
  return names;
}

void setParam(const ParamSlot &slot, const JsonPlace &place, ParamReferences &refs) {
  if (!isTabType(slot.def->type)) {
    setOne(slot, place, refs, 0);
    return;
  }
  const std::size_t count = place.size();
  // Checked before SetCount, so the size of the input is limited before the table is resized to
  // it.
  if (count > 100000)
    place.fail("a table of at most 100000 entries");
  // The table takes the new length first so that each entry exists when setOne writes it. Existing
  // entries past that length are dropped.
  slot.block->SetCount(slot.def->ID, static_cast<int>(count));
  for (std::size_t i = 0; i < count; ++i)
    setOne(slot, place.element(i), refs, static_cast<int>(i));
}

// Makes typed text into the JSON that setParam's readers expect. Text that does not fit the kind
// is returned as a string, not reported here, which leaves the complaint to the reader.
Json paramValueFromText(const ParamDef &def, const std::string &text) {
  if (isTabType(def.type))
    return text;
  auto number = [](const std::string &t) {
    // With exceptions off, bad input parses to a discarded value, which is not a number, so the
    // text is kept. JSON's number syntax applies: "0.5" becomes a number, ".5" stays text.
    Json parsed = Json::parse(t, nullptr, false);
    return parsed.is_number() ? parsed : Json(t);
  };
  auto toggle = [](const std::string &t) -> Json {
    for (const char *on : {"true", "on", "yes", "1"})
      if (t == on)
        return true;
    for (const char *off : {"false", "off", "no", "0"})
      if (t == off)
        return false;
    return t;
  };
  switch (kindOf(def.type)) {
  case Kind::integer:
    // Numbers win over switch words: "1" stays the integer 1, while "yes" becomes true.
    if (isCheckBox(def) && !number(text).is_number())
      return toggle(text);
    return number(text);
  case Kind::number:
  case Kind::angle:
    return number(text);
  case Kind::toggle:
    return toggle(text);
  case Kind::colour:
  case Kind::point: {
    Json parts = Json::array();
    std::stringstream stream(text);
    std::string part;
    // "1, 0.5, 0" becomes [1, 0.5, 0], since the parser skips the blanks after commas. One bad
    // part returns the whole text unchanged. The number of parts is not checked here.
    while (std::getline(stream, part, ',')) {
      Json n = number(part);
      if (!n.is_number())
        return text;
      parts.push_back(n);
    }
    return parts;
  }
  default:
    return text;
  }
}

std::string formatParam(const ParamSlot &slot) {
  if (!isTabType(slot.def->type))
    return formatOne(slot, 0);
  std::string list = "[";
  // The separator goes before every entry but the first, so an empty table prints as [].
  for (int i = 0; i < slot.block->Count(slot.def->ID); ++i)
    list += (i > 0 ? ", " : "") + formatOne(slot, i);
  return list + "]";
}
