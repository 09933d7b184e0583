// The dimension of a parameter: how its stored value converts to the value a control shows.
#pragma once

enum DimType { DIM_WORLD, DIM_ANGLE, DIM_COLOR, DIM_COLOR255, DIM_PERCENT, DIM_NORMALIZED, DIM_SEGMENTS, DIM_TIME,
               DIM_CUSTOM };

class ParamDimension {
public:
  virtual ~ParamDimension() = default;
  virtual DimType DimensionType() = 0;
  // The shown value of a stored one, and back.
  virtual float Convert(float value) = 0;
  virtual float Unconvert(float value) = 0;
  // Custom dimensions: the factor and unit name a control may use.
  virtual float GetDimScale() { return 1.0f; }
  virtual const char *DimensionName() { return ""; }
};
