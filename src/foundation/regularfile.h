// Opening outside files that a render or the renderer's settings read: only regular files, so
// that a device or a pipe named by a scene or a presets file never blocks or endlessly feeds the
// read, and through the platform's drive mapping.
#pragma once

#include <cstdio>

// The named regular file opened for reading in byte mode; null (errno set) for anything else.
FILE *openRegularFile(const char *name);
// True when the name is a regular file that the platform's file stream can open for reading.
bool canOpenRegularFile(const char *name);
