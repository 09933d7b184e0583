// The class descriptor of TintMaskElement, with its parameter block and the about rollout's
// block descriptor: made the first time it is asked for, kept for the life of the module.
#pragma once

class ClassDesc2;

ClassDesc2* tintMaskDesc();
