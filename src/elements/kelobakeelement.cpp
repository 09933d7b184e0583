/*
 * Stores a bake element's output size, file name, file type and unique-name flag in the parameter
 * block, so the getters read back what the setters wrote there. It also offers the color mapping
 * switch as a generic parameter, found by name and then used by index.
 */
#include "elements/kelobakeelement.h"

#include <cstring>

namespace {

const char* const colorMappingParamName = "Apply color mapping";

}  // namespace

KeloBakeElement::KeloBakeElement(ClassDesc2* classDesc) : KeloElement(classDesc, std::string()) {}

void* KeloBakeElement::GetInterface(ULONG id) {
  // Callers must cast the result back to IRenderElement, the type it is converted from here.
  if (id == bakeElementSelfInterfaceId) return static_cast<IRenderElement*>(this);
  return KeloElement::GetInterface(id);
}

void KeloBakeElement::SetOutputSz(int x, int y) {
  pblock->SetValue(bake_outputSzX, 0, x);
  pblock->SetValue(bake_outputSzY, 0, y);
}

void KeloBakeElement::GetOutputSz(int& x, int& y) {
  x = pblock->GetInt(bake_outputSzX);
  y = pblock->GetInt(bake_outputSzY);
}

void KeloBakeElement::SetFileName(const char* name) { pblock->SetValue(bake_fileName, 0, name); }

const char* KeloBakeElement::GetFileName() { return text(bake_fileName); }

void KeloBakeElement::SetFileType(const char* type) { pblock->SetValue(bake_fileType, 0, type); }

const char* KeloBakeElement::GetFileType() { return text(bake_fileType); }

// Turns an unset string into an empty one, so GetFileName and GetFileType never return null.
const char* KeloBakeElement::text(ParamID id) {
  const char* value = pblock->GetStr(id);
  return value ? value : "";
}

void KeloBakeElement::SetFileNameUnique(BOOL on) { pblock->SetValue(bake_filenameUnique, 0, on); }

BOOL KeloBakeElement::GetFileNameUnique() { return pblock->GetInt(bake_filenameUnique); }

std::string KeloBakeElement::GetParamName(int n) { return n == 0 ? colorMappingParamName : std::string(); }

// The match is exact, case included; a null or unknown name gives -1, which GetParamValue answers
// with 0 and SetParamValue ignores.
int KeloBakeElement::FindParamByName(const char* name) {
  return name && strcmp(name, colorMappingParamName) == 0 ? 0 : -1;
}

int KeloBakeElement::GetParamValue(int n) { return n == 0 ? pblock->GetInt(element_color_mapping) : 0; }

void KeloBakeElement::SetParamValue(int n, int value) {
  if (n == 0) pblock->SetValue(element_color_mapping, 0, value);
}
