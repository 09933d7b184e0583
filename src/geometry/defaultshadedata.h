// The texture-coordinate questions that a hit's shade data answers for the ray context.
#pragma once

#include "foundation/interfaceholder.h"
#include "sobrane/vector.h"

namespace KUtils {

class KeloContext;

// The slot order is binding: InterfaceHolder's, then the operations below.
class DefaultShadeData : public InterfaceHolder {
public:
  // The UVW of map channel at the context's hit.
  virtual Vector getUVWcoords(const KeloContext& context, int channel) = 0;
  // The UVW change per image pixel along x and along y, into out[0] and out[1].
  virtual void getUVWderivs(const KeloContext& context, int channel, Vector* out) = 0;
  // The world directions in which U, V and W grow, into out[0] to out[2].
  virtual void getUVWbases(const KeloContext& context, int channel, Vector* out) = 0;
  // The unit normal of the hit face in UVW space.
  virtual Vector getUVWnormal(const KeloContext& context, int channel) = 0;
};

}  // namespace KUtils
