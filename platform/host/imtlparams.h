// The material editor as materials and maps see it: a dialog of rollups like the render
// dialog's, whose pages show the material being edited.
#pragma once

#include "host/irendparams.h"

class IMtlParams : public IRendParams {};
