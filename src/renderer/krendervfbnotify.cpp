#include "renderer/krendervfbnotify.h"

void KRenderVFBNotify::reserved() {}

void KRenderVFBNotify::save(KUtils::KeloVFB*) {}

void KRenderVFBNotify::copyToHostFrameBuffer(KUtils::KeloVFB*) {}

void KRenderVFBNotify::getStamp(KUtils::KeloVFBStampInfo*) {}

void KRenderVFBNotify::setStamp(const KUtils::KeloVFBStampInfo*) {}

int KRenderVFBNotify::getStampKeywordCount() { return 0; }

void KRenderVFBNotify::getStampKeyword(int, char*) {}

void KRenderVFBNotify::expandStamp(const char*, char*, int) {}

int KRenderVFBNotify::readHistory(KUtils::KeloVFBHistorySettings*) { return 0; }

int KRenderVFBNotify::writeHistory(const KUtils::KeloVFBHistorySettings*) { return 0; }
