// Failures that end the kelo program: the message for the terminal and the exit status.
#pragma once

#include <stdexcept>
#include <string>

// Exit statuses of the program.
constexpr int exitSuccess = 0;
// The render or its output failed.
constexpr int exitFailure = 1;
// The command line or the scene description is wrong; nothing was rendered.
constexpr int exitBadInput = 2;

class ProgramError : public std::runtime_error {
public:
  ProgramError(int status, const std::string &message) : std::runtime_error(message), status_(status) {}

  int status() const { return status_; }

private:
  int status_;
};

// A failure of the input: exit status 2.
class InputError : public ProgramError {
public:
  explicit InputError(const std::string &message) : ProgramError(exitBadInput, message) {}
};
