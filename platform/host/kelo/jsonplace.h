// Values of a scene description with their places: every read checks the type and the range
// and, when the value is wrong, throws InputError naming the origin (the description file or
// the command-line argument), the JSON pointer, what was expected and what was found.
#pragma once

#include "host/color.h"
#include "host/point.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

// Descriptions nest objects and arrays at most this deep; the readers that descend into them
// recurse with the nesting, so the bound keeps their stack small.
constexpr int maxJsonDepth = 64;

// The JSON document of text. A syntax error, a number beyond a double's range, deeper nesting,
// a key given twice in one object and a NUL character in a key or text throw InputError naming
// origin, the line, the column and the JSON pointer of the value being read.
Json parseJson(const std::string &text, const std::string &origin);

// How a value appears in messages: strings quoted (long ones cut), numbers and literals as
// written, "an array" and "an object" for the rest.
std::string describeJson(const Json &value);

// "; did you mean "x"?" for the known name closest to name (at most two edits away, or equal
// but for case); empty when none is that close.
std::string suggestName(const std::string &name, const std::vector<std::string> &known);

class JsonPlace {
public:
  // The place of value (which must outlive the place) at pointer in origin.
  JsonPlace(const Json &value, std::string origin, Json::json_pointer pointer = Json::json_pointer());

  const Json &value() const { return *value_; }
  const std::string &origin() const { return origin_; }
  // "origin: /pointer", or the origin alone for the document itself.
  std::string where() const;

  // Whether the value is an object with that key.
  bool has(const std::string &key) const;
  // The member key of an object; fails when the value is no object or lacks the key.
  JsonPlace member(const std::string &key) const;
  // The members of an object in the order written, for one walk where member() would search
  // the object's keys once per name; fails when the value is no object.
  std::vector<std::pair<std::string, JsonPlace>> members() const;
  // Element i of an array (i is not checked against size()).
  JsonPlace element(std::size_t i) const;
  // The element count of an array; fails for other values.
  std::size_t size() const;
  // Fails unless the value is an object whose keys are all among keys.
  void expectKeys(const std::vector<std::string> &keys) const;
  void expectObject() const;

  // A finite number within [low, high].
  double number(double low = -1e300, double high = 1e300) const;
  // A number within [low, high] that a float holds.
  float floatNumber(double low = -3.4e38, double high = 3.4e38) const;
  // An integer (written with or without a fraction of zero) within [low, high].
  int integer(long long low = INT_MIN, long long high = INT_MAX) const;
  bool boolean() const;
  // A string; empty ones are refused unless allowEmpty.
  std::string text(bool allowEmpty = false) const;
  // Three numbers.
  Point3 point3() const;
  // Three numbers of at least 0.
  Color color() const;
  // The index of the string among choices.
  int choice(const std::vector<std::string> &choices) const;

  // Throws InputError "where: expected <expected>, got <value>".
  [[noreturn]] void fail(const std::string &expected) const;
  // Throws InputError "where: <message>".
  [[noreturn]] void error(const std::string &message) const;

private:
  const Json *value_;
  std::string origin_;
  Json::json_pointer pointer_;
};
