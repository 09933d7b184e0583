// The condition grammar over an expanded text (variables already replaced): ";" or, "," and,
// "==" and "!=", parentheses and unsigned decimal numbers. Each parse step takes the text and a
// position it advances, and answers the value or -1 when the text is malformed.
#pragma once

class ConditionExpression {
 public:
  // 1 when any and-expression is nonzero, else 0; -1 when any operand is malformed.
  static int parseOrExpression(const char* text, int* position);
  // 1 when every comparison is nonzero, else 0; -1 when any operand is malformed.
  static int parseAndExpression(const char* text, int* position);
  // A primary, or two primaries compared by "==" or "!=" (1 or 0).
  static int parseComparison(const char* text, int* position);
  // After blanks: "(" or-expression with an optional ")", or a decimal number; a number above
  // the 32-bit signed range is malformed.
  static int parsePrimary(const char* text, int* position);
  // Advances over spaces and tabs.
  static void skipBlanks(const char* text, int* position);
  static bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
};
