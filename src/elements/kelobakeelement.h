// The base of the renderer's bake elements: an element of a texture bake, which renders into the
// bitmap that the host hands over for the texture (the render bitmap) and is saved to its own file.
// It has no rollout of its own and is enabled by its enabled parameter alone; its one parameter
// for the bake dialog is colour mapping.
#pragma once

#include "elements/keloelement.h"

// The bake parameters of a bake element's block, read and written at time 0.
enum KeloBakeElementParam : ParamID {
  bake_outputSzX = 14,
  bake_outputSzY = 15,
  bake_fileName = 16,
  bake_fileType = 17,
  bake_filenameUnique = 18,
  bake_targetMapSlotName = 19,
  bake_autoSzOn = 20,
};

// Host interface id that the host's bake-element base answers with the element itself.
constexpr ULONG bakeElementSelfInterfaceId = 0xEFFEEFFF;

class KeloBakeElement : public KeloElement<BakeElement> {
public:
  // Made by classDesc's Create, with an empty caption and no render bitmap.
  explicit KeloBakeElement(ClassDesc2* classDesc);

  // Also the element itself for bakeElementSelfInterfaceId.
  void* GetInterface(ULONG id) override;
  using KeloElement::GetInterface;

  void SetOutputSz(int x, int y) override;
  void GetOutputSz(int& x, int& y) override;
  // The file name and type; empty for none.
  void SetFileName(const char* name) override;
  const char* GetFileName() override;
  void SetFileType(const char* type) override;
  const char* GetFileType() override;
  void SetFileNameUnique(BOOL on) override;
  BOOL GetFileNameUnique() override;
  void SetRenderBitmap(Bitmap* value) override { renderBitmap = value; }
  Bitmap* GetRenderBitmap() override { return renderBitmap; }
  // Light is always applied, shadows and atmosphere never; the switches are ignored.
  void SetLightApplied(BOOL) override {}
  BOOL IsLightApplied() override { return TRUE; }
  void SetShadowApplied(BOOL) override {}
  BOOL IsShadowApplied() override { return FALSE; }
  void SetAtmosphereApplied(BOOL) override {}
  BOOL IsAtmosphereApplied() override { return FALSE; }
  // One parameter, "Apply color mapping" (a switch): color_mapping. Names compare byte-wise.
  int GetNParams() override { return 1; }
  std::string GetParamName(int n) override;
  int FindParamByName(const char* name) override;
  int GetParamType(int n) override { return n == 0 ? 1 : 0; }
  int GetParamValue(int n) override;
  void SetParamValue(int n, int value) override;
  // The render bitmap.
  Bitmap* getElementBitmap() override { return renderBitmap; }

private:
  // A text parameter; empty when unset, since callers index it.
  const char* text(ParamID id);

  Bitmap* renderBitmap = nullptr;
};
