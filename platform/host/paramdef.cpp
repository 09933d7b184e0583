/*
 * Default accessor methods that leave values unchanged and give an empty display name.
 */
#include "host/paramdef.h"

void PBAccessor::Get(PB2Value &, ReferenceMaker *, ParamID, int, TimeValue, Interval &) {}

void PBAccessor::Set(PB2Value &, ReferenceMaker *, ParamID, int, TimeValue) {}

std::string PBAccessor::GetLocalName(ReferenceMaker *, ParamID, int) { return {}; }
