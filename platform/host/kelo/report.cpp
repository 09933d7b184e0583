/*
 * Prints aligned plain-text listings to a stream: one of the classes that plug-ins and the host
 * offer, one of what a loaded scene holds. The scene listing collects name and text pairs in one
 * list, refilled for each section, and passes it on to be titled with a count and lined up.
 * Sections for render elements, a bake and missing files appear only when the scene has them,
 * while nodes, materials, maps and settings are listed even with a count of 0.
 */
#include "host/kelo/report.h"

#include "host/bakeelement.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/kelo/elementimages.h"
#include "host/kelo/loadedscene.h"
#include "host/kelo/paramvalues.h"
#include "host/kelo/pluginclasses.h"
#include "host/mtl.h"
#include "host/nodebakeproperties.h"
#include "host/renderelement.h"
#include "host/renderer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <ostream>

namespace {

void printClass(std::ostream &out, ClassDesc2 *cd) {
  const Class_ID id = cd->ClassID();
  char number[40];
  // The casts match %lx whatever integer type the id parts have; two parts of eight digits make 24
  // characters, well within the buffer.
  std::snprintf(number, sizeof number, "(0x%08lx, 0x%08lx)", static_cast<unsigned long>(id.PartA()),
                static_cast<unsigned long>(id.PartB()));
  // The widths are minimums, not limits: a longer class name pushes the id to the right and is not
  // cut.
  out << "  " << std::left << std::setw(16) << superClassName(cd->SuperClassID()) << std::setw(36) << cd->ClassName()
      << number << (cd->IsPublic() ? "" : "  private") << "\n";
}

// %g drops trailing zeros, so a colour of 1, 0.5, 0 reads "[1, 0.5, 0]".
std::string colourText(const Color &c) {
  char text[80];
  std::snprintf(text, sizeof text, "[%g, %g, %g]", static_cast<double>(c.r), static_cast<double>(c.g),
                static_cast<double>(c.b));
  return text;
}

typedef std::vector<std::pair<std::string, std::string>> Rows;

// Name and text pairs, the names in one column.
void printRows(std::ostream &out, const Rows &rows) {
  // The longest name sets the column, so the list must be complete before its first row is
  // printed. With names of 4 and 9 characters the text starts after 2 + 9 + 2 = 13 characters.
  size_t width = 0;
  for (const auto &row : rows)
    width = std::max(width, row.first.size());
  for (const auto &row : rows)
    out << "  " << std::left << std::setw(static_cast<int>(width + 2)) << row.first << row.second << "\n";
}

void printList(std::ostream &out, const std::string &title, const Rows &rows) {
  out << title << " (" << rows.size() << ")\n";
  printRows(out, rows);
}

// Lets the class name, which the host hands back through an argument, be used inside an
// expression. target is dereferenced untested, so callers rule out null first.
std::string classOf(MtlBase *target) {
  std::string name;
  target->GetClassName(name);
  return name;
}

} // namespace

void printClasses(std::ostream &out, const std::string &pluginFolder) {
  DllDir &dlls = GetCOREInterface()->GetDllDir();
  out << "plug-in folder " << pluginFolder << "\n";
  for (int m = 0; m < dlls.Count(); ++m) {
    const DllDesc &dll = dlls[m];
    out << std::filesystem::path(dll.path()).filename().string() << ": " << dll.Description() << "\n";
    for (int i = 0; i < dll.NumberOfClasses(); ++i)
      printClass(out, dll[i]);
  }
  out << "host\n";
  for (ClassDesc2 *cd : hostClasses())
    printClass(out, cd);
}

// Needs a scene with its renderer, renderer class and camera set, since they are used without a
// test; the reader fails rather than return a scene that lacks one.
void printSceneInfo(std::ostream &out, const std::string &origin, LoadedScene &scene) {
  out << origin << "\n";
  // Bits of 0 leave only the image size, and equal first and last frames print as one number.
  printRows(out, Rows{
      {"renderer", scene.rendererClass->ClassName()},
      {"camera", scene.camera->GetName()},
      {"image", std::to_string(scene.width) + " x " + std::to_string(scene.height) +
                    (scene.bits != 0 ? ", " + std::to_string(scene.bits) + " bits per channel" : "")},
      {"frames", scene.firstFrame == scene.lastFrame
                     ? std::to_string(scene.firstFrame)
                     : std::to_string(scene.firstFrame) + " to " + std::to_string(scene.lastFrame)},
      {"background", colourText(scene.background)},
      {"ambient", colourText(scene.ambient)},
      {"environment", scene.environmentMap != nullptr ? std::string(scene.environmentMap->GetName()) + " (" +
                                                            classOf(scene.environmentMap) + ")"
                                                      : "none"},
  });

  // Empty parts are left out, so a row's text may read "target camera; parent rig; looks at ball".
  Rows rows;
  for (const LoadedScene::NodeInfo &node : scene.nodes) {
    std::string text = node.content;
    if (!node.material.empty())
      text += "; material " + node.material;
    if (!node.modifiers.empty())
      text += "; modifiers " + node.modifiers;
    if (!node.parent.empty())
      text += "; parent " + node.parent;
    if (!node.target.empty())
      text += "; looks at " + node.target;
    rows.emplace_back(node.name, text);
  }
  printList(out, "nodes", rows);
  rows.clear();
  for (const auto &[name, mtl] : scene.materials)
    rows.emplace_back(name, classOf(mtl));
  printList(out, "materials", rows);
  rows.clear();
  for (const auto &[name, map] : scene.maps)
    rows.emplace_back(name, classOf(map));
  printList(out, "maps", rows);
  rows.clear();
  // The value is read back from the renderer, so it shows what the parameter holds now, also when
  // a setting from text has replaced the description's.
  for (const std::string &name : scene.settings)
    rows.emplace_back(name, "= " + formatParam(findParam(*scene.renderer, name)));
  printList(out, "settings", rows);
  if (!scene.renderElements.empty()) {
    rows.clear();
    for (IRenderElement *element : scene.renderElements) {
      std::string className;
      element->GetClassName(className);
      rows.emplace_back(elementFileTag(*element), className + (element->IsEnabled() ? "" : " (off)"));
    }
    printList(out, "render elements", rows);
  }
  if (scene.bakeNode != nullptr) {
    rows.clear();
    // The reader accepts a bake node only if it has at least one bake element, so this list has
    // rows.
    auto *bake = static_cast<NodeBakeProperties *>(scene.bakeNode->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE));
    for (int i = 0; i < bake->GetNBakeElements(); ++i) {
      BakeElement *element = bake->GetBakeElement(i);
      std::string className;
      element->GetClassName(className);
      const std::string file = element->GetFileName();
      rows.emplace_back(className, file.empty() ? "not saved" : "saved to " + file);
    }
    printList(out, std::string("bake of ") + scene.bakeNode->GetName(), rows);
  }
  if (scene.missingFiles.empty())
    return;
  rows.clear();
  for (const LoadedScene::MissingFile &file : scene.missingFiles)
    rows.emplace_back(file.path, "named at " + file.where);
  printList(out, "missing files", rows);
}
