// Files that replace another whole: written under a hidden temporary name beside it and renamed
// over it when complete, so that a write that fails part-way leaves the old file as it was.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

// Makes a new, empty file ".<target's name>.kelo-<process number><suffix>" in target's folder
// (suffix ends it, so an extension that chooses a format stays last; the target's part is
// shortened when the whole would be longer than a file name can be), and answers a descriptor
// that writes it, and its name in temporary; -1 with errno set when it cannot be made. A stale
// file of that name (of a killed run with the same process number) is removed first, never
// written through.
int createTemporaryBeside(const std::string &target, const std::string &suffix, std::string &temporary);

// Replaces the file at path (a POSIX path) with the parts, one after the other. Answers 0, or
// the system's reason (an errno value) when it failed; no temporary file is then left, and a
// file at path is left as it was.
int replaceFile(const std::string &path, std::initializer_list<std::span<const uint8_t>> parts);
