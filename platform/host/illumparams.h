// What a material computed of its lighting at a shading point, term by term, as it hands it to the
// render elements' PostIllum.
#pragma once

#include "host/color.h"

// The most map channels a material's shader evaluates.
constexpr int STD2_NMULT_TEXMAPS = 24;

// The shading model of a standard material: where each of the material's standard map slots
// lands among the shader's map channels.
class Shader {
public:
  // The shader's channel of a standard map slot (ID_DI and so on); -1 when it has none.
  virtual long StdIDToChannel(long stdID) = 0;

protected:
  ~Shader() = default;
};

class IllumParams {
public:
  Shader *pShader = nullptr;  // the material's shader; null for materials without one
  Color ambIllumOut;    // the ambient light's part
  Color diffIllumOut;   // the lights' diffuse part
  Color specIllumOut;   // the lights' specular part
  Color selfIllumOut;   // self-illumination
  Color reflIllumOut;   // what the reflection map adds
  Color transIllumOut;  // what the refraction map adds
  Color channels[STD2_NMULT_TEXMAPS];  // the shader's map channels as evaluated at the point
};
