#include "tuffelinstance.h"

namespace {
HINSTANCE instance = nullptr;
}

HINSTANCE tuffelInstance() { return instance; }
void setTuffelInstance(HINSTANCE value) { instance = value; }
