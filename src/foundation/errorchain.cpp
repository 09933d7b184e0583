/*
 * Keeps errors as a linked list of reference-counted records that several handles can share.
 * Copying a handle counts one reference on its first record only, because each record's own
 * reference holds the one after it. add puts a record in front, and release takes the chain apart
 * from there.
 */
#include "foundation/errorchain.h"

#include <cstdarg>
#include <cstdio>

namespace {

ErrorRecord* newRecord(const char* name, int code, ErrorRecord* next, const char* format, va_list args) {
  ErrorRecord* record = new ErrorRecord;
  record->name = name;
  record->message[0] = '\0';
  if (format) vsnprintf(record->message, sizeof(record->message), format, args);
  record->code = code;
  record->next = next;
  // This reference belongs to the handle that receives the record. The count of next is not
  // raised, so the caller gives up its own reference to it.
  record->refCount = 1;
  return record;
}

// Appends as much of text as fits while keeping room for the terminator.
void appendCut(char* buffer, int size, int& length, const char* text) {
  while (*text && length < size - 1) buffer[length++] = *text++;
  buffer[length] = '\0';
}

}  // namespace

void ErrorRecord::release() {
  // Iterative, so that long chains do not recurse.
  ErrorRecord* record = this;
  // Stops at the first record still in use: when A leads to B and another handle holds B,
  // releasing A frees A and lowers B from 2 to 1.
  while (record && --record->refCount == 0) {
    ErrorRecord* next = record->next;
    delete record;
    record = next;
  }
}

ErrorChain::ErrorChain(const char* name, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  first = newRecord(name, code, nullptr, format, args);
  va_end(args);
}

ErrorChain::ErrorChain(const ErrorChain& other) : first(other.first) {
  if (first) first->refCount++;
}

ErrorChain::ErrorChain(ErrorChain&& other) noexcept : first(other.first) { other.first = nullptr; }

ErrorChain& ErrorChain::operator=(const ErrorChain& other) {
  // Counting the new reference first keeps self-assignment from freeing the chain: a count of 1
  // goes to 2 and back.
  if (other.first) other.first->refCount++;
  if (first) first->release();
  first = other.first;
  return *this;
}

ErrorChain& ErrorChain::operator=(ErrorChain&& other) noexcept {
  // Without this test, a self-move would release the chain and leave the handle empty.
  if (this != &other) {
    if (first) first->release();
    first = other.first;
    other.first = nullptr;
  }
  return *this;
}

ErrorChain::~ErrorChain() {
  if (first) first->release();
}

void ErrorChain::add(const char* name, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The handle's reference to the old first record passes to the new record.
  first = newRecord(name, code, first, format, args);
  va_end(args);
}

int ErrorChain::getCode(int n) const {
  const ErrorRecord* record = first;
  // A zero or negative n skips the loop and gives the newest record.
  for (int i = 0; record && i < n; i++) record = record->next;
  return record ? record->code : 0;
}

void ErrorChain::getText(char* buffer, int size) const {
  if (!buffer || size < 1) return;
  int length = 0;
  buffer[0] = '\0';
  if (!first) {
    appendCut(buffer, size, length, "No error");
    return;
  }
  for (const ErrorRecord* record = first; record; record = record->next) {
    if (record != first) appendCut(buffer, size, length, "\n");
    if (record->name) {
      appendCut(buffer, size, length, "[");
      appendCut(buffer, size, length, record->name);
      appendCut(buffer, size, length, "] ");
    }
    appendCut(buffer, size, length, record->message);
  }
}
