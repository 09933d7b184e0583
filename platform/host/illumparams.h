// What a material computed of its lighting at a shading point, term by term, as it hands it to the
// render elements' PostIllum.
#pragma once

#include "host/color.h"

class IllumParams {
public:
  Color ambIllumOut;    // the ambient light's part
  Color diffIllumOut;   // the lights' diffuse part
  Color specIllumOut;   // the lights' specular part
  Color selfIllumOut;   // self-illumination
  Color reflIllumOut;   // what the reflection map adds
  Color transIllumOut;  // what the refraction map adds
};
