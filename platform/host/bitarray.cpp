/*
 * Packs the bits 64 to a word, bit i in word i / 64 at position i % 64, and keeps the bits past
 * the size clear so that NumberSet can count whole words.
 */
#include "host/bitarray.h"

#include <bit>
#include <cstddef>

void BitArray::SetSize(int size, int save) {
  size = size > 0 ? size : 0;
  if (!save)
    words_.assign(words_.size(), 0);
  // Rounds up to whole words: 65 bits take (65 + 63) / 64 = 2 words. Words added here start at
  // zero.
  words_.resize((static_cast<size_t>(size) + 63) / 64, 0);
  // Bits beyond the new size must read clear if the array grows again.
  if (size % 64 != 0)
    words_.back() &= (uint64_t{1} << (size % 64)) - 1;
  size_ = size;
}

void BitArray::Set(int i) {
  if (i >= 0 && i < size_)
    words_[i / 64] |= uint64_t{1} << (i % 64);
}

void BitArray::Set(int i, int value) {
  if (value)
    Set(i);
  else
    Clear(i);
}

void BitArray::Clear(int i) {
  if (i >= 0 && i < size_)
    words_[i / 64] &= ~(uint64_t{1} << (i % 64));
}

int BitArray::operator[](int i) const {
  if (i < 0 || i >= size_)
    return 0;
  return (words_[i / 64] >> (i % 64)) & 1;
}

void BitArray::SetAll() {
  for (int i = 0; i < size_; ++i)
    Set(i);
}

void BitArray::ClearAll() { words_.assign(words_.size(), 0); }

int BitArray::NumberSet() const {
  int n = 0;
  for (uint64_t w : words_)
    n += std::popcount(w);
  return n;
}
