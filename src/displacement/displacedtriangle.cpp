#include "displacement/displacedtriangle.h"

DisplacedTriangle::DisplacedTriangle() : baseBary{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, base(this) {}
