// Command lines as the platform reads them: a program part, then arguments separated by blanks
// and tabs, where double quotes group and backslashes escape only before a double quote. Not
// part of <windows.h>: process starts (winprocess.cpp) and tests use it.
#pragma once

#include <string>
#include <vector>

namespace kwin32 {

// The words of a command line. The program part runs to the next blank or, when it begins with a
// double quote, to the next double quote; it knows no escapes. In the arguments, 2n backslashes
// before a double quote give n backslashes and the quote opens or closes a group, 2n + 1 give n
// and a literal quote, and "" inside a group is a literal quote.
std::vector<std::string> splitCommandLine(const std::string& line);
// Joins words into a line that splitCommandLine gives back: a word that is empty or holds a
// blank, tab or double quote is set in double quotes with its quotes and their backslashes
// escaped.
std::string joinCommandLine(const std::vector<std::string>& words);

}  // namespace kwin32
