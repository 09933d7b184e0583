// The fuzz targets' bodies: each fuzzer program calls one from its libFuzzer entry, and the
// ordinary tests replay the checked-in corpora through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

// Parses the bytes as a description text and runs every lookup over the table.
int fuzzXmlReader(const uint8_t* data, size_t size);
// Opens the bytes as a package file and inflates every indexed entry.
int fuzzPackageReader(const uint8_t* data, size_t size);
// Reads the bytes as an install journal: paths, variables and records.
int fuzzJournalReader(const uint8_t* data, size_t size);
