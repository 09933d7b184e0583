#include "host/animatable.h"

Animatable *Animatable::SubAnim(int) { return nullptr; }

std::string Animatable::SubAnimName(int) { return {}; }

void *Animatable::GetInterface(ULONG) { return nullptr; }

void Animatable::ReleaseInterface(ULONG, void *) {}

BaseInterface *Animatable::GetInterface(Interface_ID) { return nullptr; }
