// The state rules of the renderer's rollouts: which controls are enabled, shown and how they are
// labelled for the current settings. A control that follows a switch is enabled exactly when the
// switch is on; a parameter's rule covers its controls and its label.
#pragma once

class IParamMap2;
class KRender;

// Applies the rules of rollout index (rollouts::Index) to its map.
void applyRolloutRules(KRender& renderer, int index, IParamMap2* map);
// The image sampler's controls for the renderer's filter kernel: its comment, its size, and its
// parameters on filter_paramA .. C with their names as labels. Nothing without a kernel.
void updateFilterKernelUI(KRender& renderer, IParamMap2* map);
