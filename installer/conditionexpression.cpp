/*
 * Evaluates a condition while parsing it, one method per precedence level: or calls and, and calls
 * comparison, comparison calls primary, and a parenthesis leads back to or. The levels share the
 * caller's position, which only moves forward. Operands are all parsed even when the result is
 * settled, so a malformed one later in a list is still noticed. Parsing stops at the first
 * character that does not fit, and position tells the caller where.
 */
#include "installer/conditionexpression.h"

#include <climits>

int ConditionExpression::parseOrExpression(const char* text, int* position) {
  bool malformed = false;
  bool any = false;
  for (;;) {
    int value = parseAndExpression(text, position);
    malformed |= value < 0;
    any |= value > 0;
    skipBlanks(text, position);
    if (text[*position] != ';') break;
    ++*position;
  }
  // Malformed outranks true: "0;2" gives 1, but "1;x" gives -1.
  return malformed ? -1 : any ? 1 : 0;
}

int ConditionExpression::parseAndExpression(const char* text, int* position) {
  bool malformed = false;
  bool all = true;
  for (;;) {
    int value = parseComparison(text, position);
    malformed |= value < 0;
    all &= value != 0;
    skipBlanks(text, position);
    if (text[*position] != ',') break;
    ++*position;
  }
  return malformed ? -1 : all ? 1 : 0;
}

int ConditionExpression::parseComparison(const char* text, int* position) {
  int first = parsePrimary(text, position);
  if (first < 0) return -1;
  skipBlanks(text, position);
  char op = text[*position];
  if (op != '=' && op != '!') return first;
  if (text[*position + 1] != '=') return -1;
  *position += 2;
  int second = parsePrimary(text, position);
  if (second < 0) return -1;
  // Equal operands and the "==" operator must agree: "3!=4" compares false with false and gives 1,
  // "3==4" true with false and gives 0.
  return (op == '=') == (first == second) ? 1 : 0;
}

int ConditionExpression::parsePrimary(const char* text, int* position) {
  skipBlanks(text, position);
  if (text[*position] == '(') {
    ++*position;
    // The or level reduces its result to 1 or 0, so "(5)==5" compares 1 with 5 and gives 0.
    int value = parseOrExpression(text, position);
    if (text[*position] == ')') ++*position;
    return value;
  }
  if (!isDecimalDigit(text[*position])) return -1;
  // -1 is the malformed answer, so a number must stay a non-negative 32-bit value.
  int value = 0;
  bool tooLarge = false;
  for (; isDecimalDigit(text[*position]); ++*position) {
    int digit = text[*position] - '0';
    // Tests before multiplying, so value never overflows: at 214748364 a digit 7 still fits, while
    // 8 lowers the limit to 214748363 and is refused.
    tooLarge |= value > (INT_MAX - digit) / 10;
    if (!tooLarge) value = value * 10 + digit;
  }
  return tooLarge ? -1 : value;
}

void ConditionExpression::skipBlanks(const char* text, int* position) {
  while (text[*position] == ' ' || text[*position] == '\t') ++*position;
}
