// Results of fallible file and preset work: a handle on a chain of reference-counted error
// records, newest first. An empty handle means success.
#pragma once

// One error of a chain. Records never change after creation except for refCount and next.
struct ErrorRecord {
  const char* name;   // the failing operation, not copied; may be null
  char message[512];  // at most 511 characters, always terminated
  int code;
  ErrorRecord* next;  // the cause or the earlier error; null at the end
  int refCount;       // handles and records that refer to this one

  // Drops one reference; the last one frees the record and then releases its next record.
  void release();
};

class ErrorChain {
public:
  // Success: no records.
  ErrorChain() = default;
  // One record with a printf-style message cut to 511 characters; the name is kept, not copied.
  ErrorChain(const char* name, int code, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // Shares the records of the other chain.
  ErrorChain(const ErrorChain& other);
  // Takes over the other chain's records and leaves it empty.
  ErrorChain(ErrorChain&& other) noexcept;
  ErrorChain& operator=(const ErrorChain& other);
  ErrorChain& operator=(ErrorChain&& other) noexcept;
  // Releases the chain; records shared with other handles stay.
  ~ErrorChain();

  // Puts a new record, formatted like the constructor's, in front of the chain.
  void add(const char* name, int code, const char* format, ...) __attribute__((format(printf, 4, 5)));

  bool isEmpty() const { return first == nullptr; }
  // The newest record, or null on success.
  const ErrorRecord* getFirst() const { return first; }
  // Code of the n-th record counted from the newest (0 is the newest); 0 when there is none.
  int getCode(int n) const;

  // Writes "[name] message" per record (just the message for a nameless record), joined by "\n",
  // or "No error" for an empty chain; cut to size - 1 characters and terminated. Writes nothing
  // when size is below 1.
  void getText(char* buffer, int size) const;

private:
  ErrorRecord* first = nullptr;
};
