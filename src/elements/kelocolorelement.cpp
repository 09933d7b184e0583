/*
 * Feeds one colour term of a host material's illumination result into the element's channel, the
 * term being chosen by the illum field of the table row; a row with no term leaves the sample
 * untouched.
 */
#include "elements/kelocolorelement.h"

#include "host/illumparams.h"
#include "host/shadecontext.h"
#include "host/stdmat.h"

template <class Base>
void KeloColorElement<Base>::PostIllum(ShadeContext& sc, IllumParams& ip) {
  switch (this->row.illum) {
  case IllumTerm::none:
    return;
  case IllumTerm::diffuse:
    this->postIllumColor(sc, ip.diffIllumOut);
    return;
  case IllumTerm::specular:
    this->postIllumColor(sc, ip.specIllumOut);
    return;
  case IllumTerm::reflection:
    if (ip.pShader) this->postIllumColor(sc, ip.reflIllumOut);
    return;
  case IllumTerm::selfIllumination:
    if (ip.pShader) this->postIllumColor(sc, ip.selfIllumOut);
    return;
  case IllumTerm::diffuseFilter: {
    if (sc.mode == SCMODE_SHADOW || !ip.pShader) return;
    // The shader numbers its own map channels, so the answer is checked at both ends before it
    // indexes ip.channels.
    const long i = ip.pShader->StdIDToChannel(ID_DI);
    if (i >= 0 && i < STD2_NMULT_TEXMAPS) this->postIllumColor(sc, ip.channels[i]);
    return;
  }
  }
}

template class KeloColorElement<KeloRenderElement>;
template class KeloColorElement<KeloBakeElement>;
