/*
 * Publishes a material class's compatibility interface on its descriptor and finds it again by id;
 * anything of another type reads as null.
 */
#include "host/mtlrendercompat.h"

#include "host/classdesc.h"

void IMtlRender_Compability_MtlBase::Init(ClassDesc2 &mtlBaseClassDesc) { mtlBaseClassDesc.AddInterface(this); }

IMtlRender_Compability_MtlBase *GetIMtlRender_Compability_MtlBase(ClassDesc2 &mtlBaseClassDesc) {
  return dynamic_cast<IMtlRender_Compability_MtlBase *>(
      mtlBaseClassDesc.GetInterface(IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID));
}
