// Whole-file reads of the program's outside files (scene descriptions, OBJ meshes).
#pragma once

#include "host/largearray.h"

#include <cstddef>
#include <string>

// The contents of the regular file at path, read without following it into a device, pipe or
// folder (those are refused at once, so a read never waits). Throws InputError naming the file
// when it is missing, not a regular file, larger than maxBytes or unreadable.
std::string readTextFile(const std::string &path, std::size_t maxBytes);
// The same for files of many megabytes (meshes), in memory that is quick to fill.
UnfilledLargeVector<char> readLargeTextFile(const std::string &path, std::size_t maxBytes);
