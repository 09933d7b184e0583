/*
 * Throws a string literal, so handlers must catch const char*, not std::exception.
 */
#include "foundation/sequence.h"

void throwSequenceBlockFailure() { throw "[_SequenceBlock] Could not allocate memory"; }
