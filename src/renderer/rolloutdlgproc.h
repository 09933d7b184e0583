// The procedure that every rollout of the renderer's render dialog shares: it fills the lists
// that no parameter fills, shows file names and cache information, runs the file choosers, the
// cache commands and the dialogs that the rollouts' buttons open, and applies the irradiance-map
// presets and the rollouts' state rules.
#pragma once

#include "host/parammap2.h"
#include "renderer/rollouttable.h"

#include <optional>
#include <string>

class KRender;
class KRenderParamDlg;

class RolloutDlgProc : public ParamMap2UserDlgProc {
public:
  // dialog is null for the About rollout (index rollouts::aboutIndex).
  RolloutDlgProc(KRender& renderer, KRenderParamDlg* dialog, int index)
      : renderer(renderer), dialog(dialog), index(index) {}

  // Handles the initialisation and command messages: nonzero when it handled the message.
  INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void DeleteThis() override { delete this; }

private:
  void initialise(IParamMap2* map, HWND window);
  bool command(TimeValue t, IParamMap2* map, HWND window, int id, int code);
  bool frameBufferCommand(TimeValue t, IParamMap2* map, HWND window, int id);
  bool irradianceMapCommand(TimeValue t, IParamMap2* map, HWND window, int id, int code);
  bool systemCommand(TimeValue t, IParamMap2* map, HWND window, int id, int code);

  KRender& renderer;
  KRenderParamDlg* dialog;
  int index;
};

// The open (or, with save, the save) chooser titled title over owner, starting from initial:
// the chosen name of at most 511 characters, or nullopt when cancelled. Save choosers ask
// before overwriting.
std::optional<std::string> chooseFile(HWND owner, const char* title, const rollouts::FileKind& kind,
                                      const char* initial, bool save);
// Removes the frame number from an irradiance-map file name: the four digits right before the
// last '.', when there are four. True when it removed them.
bool removeFrameNumber(std::string& name);
// Shows a file name in a label, "<None>" for an empty or missing one.
void showFileName(HWND page, int id, const char* name);
// Writes irradiance preset p (1 .. 7; 0, "Custom", writes nothing) into block at time 0 and
// makes it the current preset.
void applyIrradiancePreset(IParamBlock2* block, int preset);
