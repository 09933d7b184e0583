// Fuzz target of the description reader: the bytes are parsed as a text, then every lookup runs
// over the table that results.
#include "installer/fuzz/fuzztargets.h"

#include "installer/xmldocument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

int fuzzXmlReader(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  XmlDocument document;
  document.parse(text.c_str());
  // Every lookup scans the table, so a few hundred elements cover the shapes without the walk
  // turning quadratic on long inputs.
  const int checked = document.count() < 256 ? document.count() : 256;
  std::vector<int> list;
  for (int i = -1; i < checked; ++i) {
    const char* name = i >= 0 ? document.getName(i) : "";
    document.findElement(name, i);
    document.findPath(i, name);
    document.findPath(document.getParent(i), name);
    document.findPathAfter(name, i, &list);
    document.findPathAfter(name, i - 1, nullptr);
    document.getText(i);
    if (i >= 0)
      for (const XmlAttribute& attribute : document.element(i).attributes) document.getAttribute(i, attribute.name.c_str());
    document.getAttribute(i, name);
    list.clear();
    document.children(i, &list);
    list.clear();
    document.collectSubtree(i, nullptr, &list);
    list.clear();
  }
  std::string path;
  for (int i = 0; i < checked; ++i) {
    path = document.getName(i);
    for (int p = document.getParent(i); p >= 0; p = document.getParent(p)) path = std::string(document.getName(p)) + "/" + path;
    document.findPath(-1, path.c_str());
    document.findPathAfter(path.c_str(), -1, &list);
    list.clear();
  }
  return 0;
}

#ifdef KELO_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzXmlReader(data, size); }
#endif
