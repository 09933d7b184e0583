#include "elements/kelocolorelement.h"

#include "host/illumparams.h"
#include "host/shadecontext.h"
#include "host/stdmat.h"

void KeloColorElement::PostIllum(ShadeContext& sc, IllumParams& ip) {
  switch (row.illum) {
  case IllumTerm::none:
    return;
  case IllumTerm::diffuse:
    postIllumColor(sc, ip.diffIllumOut);
    return;
  case IllumTerm::specular:
    postIllumColor(sc, ip.specIllumOut);
    return;
  case IllumTerm::reflection:
    if (ip.pShader) postIllumColor(sc, ip.reflIllumOut);
    return;
  case IllumTerm::selfIllumination:
    if (ip.pShader) postIllumColor(sc, ip.selfIllumOut);
    return;
  case IllumTerm::diffuseFilter: {
    if (sc.mode == SCMODE_SHADOW || !ip.pShader) return;
    const long i = ip.pShader->StdIDToChannel(ID_DI);
    if (i >= 0 && i < STD2_NMULT_TEXMAPS) postIllumColor(sc, ip.channels[i]);
    return;
  }
  }
}
