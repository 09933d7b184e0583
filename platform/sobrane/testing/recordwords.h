// Word i of a record of 32-bit words, read from where its bytes lie, for tests that check records
// by word index (the irradiance-map parameters) rather than by field name.
#pragma once

#include <cstdint>
#include <cstring>

template <class Word = uint32_t, class Record>
Word recordWord(const Record& record, int index) {
  static_assert(sizeof(Word) == 4 && sizeof(Record) % 4 == 0, "a record of 32-bit words");
  Word word;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(&record) + 4 * index, sizeof word);
  return word;
}
