/*
 * Walks the host's class directory, one superclass list at a time, to find and list classes; a
 * null list counts as empty. The name table does double duty: it words a superclass for messages,
 * and it fixes which superclasses hostClasses visits and in what order. Nothing is cached, so a
 * call sees the directory as it stands.
 */
#include "host/kelo/pluginclasses.h"

#include "host/classdesc.h"
#include "host/coreinterface.h"

#include <cstdio>

namespace {

struct SuperClassName {
  SClass_ID id;
  const char *name;
};

// A superclass left out here still gets a hex text from superClassName, but hostClasses skips its
// classes.
constexpr SuperClassName superClassNames[] = {
    {GEOMOBJECT_CLASS_ID, "object"},
    {CAMERA_CLASS_ID, "camera"},
    {LIGHT_CLASS_ID, "light"},
    {SHAPE_CLASS_ID, "shape"},
    {OSM_CLASS_ID, "modifier"},
    {BMM_IO_CLASS_ID, "bitmap I/O"},
    {MATERIAL_CLASS_ID, "material"},
    {TEXMAP_CLASS_ID, "map"},
    {RENDERER_CLASS_ID, "renderer"},
    {FILTER_KERNEL_CLASS_ID, "filter kernel"},
    {SHADOW_TYPE_CLASS_ID, "shadow type"},
    {RENDER_ELEMENT_CLASS_ID, "render element"},
    {BAKE_ELEMENT_CLASS_ID, "bake element"},
};

bool isNamed(ClassDesc2 *cd, const std::string &name) {
  const char *internal = cd->InternalName();
  // The null test comes first because comparing a std::string with a null pointer is undefined.
  return name == cd->ClassName() || (internal != nullptr && name == internal);
}

} // namespace

std::string superClassName(SClass_ID superClassID) {
  for (const SuperClassName &entry : superClassNames)
    if (entry.id == superClassID)
      return entry.name;
  char text[32];
  // The 13 characters of the prefix, at most 16 digits of a 64-bit long and the terminator make
  // 30, which fits.
  std::snprintf(text, sizeof text, "superclass 0x%lx", static_cast<unsigned long>(superClassID));
  return text;
}

ClassDesc2 *findClassByName(SClass_ID superClassID, const std::string &name) {
  SubClassList *list = GetCOREInterface()->GetDllDir().ClassDir().GetClassList(superClassID);
  for (int i = 0; list != nullptr && i < list->Count(ACC_ALL); ++i) {
    ClassEntry &entry = (*list)[i];
    // The first match in list order wins, whichever of its two names matched.
    if (entry.IsPublic() && isNamed(entry.CD(), name))
      return entry.CD();
  }
  return nullptr;
}

std::vector<std::string> classNames(SClass_ID superClassID) {
  std::vector<std::string> names;
  SubClassList *list = GetCOREInterface()->GetDllDir().ClassDir().GetClassList(superClassID);
  for (int i = 0; list != nullptr && i < list->Count(ACC_ALL); ++i)
    if ((*list)[i].IsPublic())
      names.emplace_back((*list)[i].CD()->ClassName());
  return names;
}

std::vector<ClassDesc2 *> hostClasses() {
  std::vector<ClassDesc2 *> classes;
  for (const SuperClassName &entry : superClassNames) {
    SubClassList *list = GetCOREInterface()->GetDllDir().ClassDir().GetClassList(entry.id);
    // Unlike classNames, this keeps classes that are not public.
    for (int i = 0; list != nullptr && i < list->Count(ACC_ALL); ++i)
      if ((*list)[i].Module() == nullptr)
        classes.push_back((*list)[i].CD());
  }
  return classes;
}
