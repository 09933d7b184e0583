#include "host/kelo/jsonplace.h"

#include "host/kelo/programerror.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Lists names for messages: a, b or c.
std::string alternatives(const std::vector<std::string> &names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      list += i + 1 == names.size() ? " or " : ", ";
    list += "\"" + names[i] + "\"";
  }
  return list;
}

// Edits (insertions, deletions, replacements) from a to b, ignoring case.
size_t editDistance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string numberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

} // namespace

Json parseJson(const std::string &text, const std::string &origin) {
  try {
    return Json::parse(text, [](int depth, Json::parse_event_t, Json &) {
      if (depth > maxJsonDepth)
        throw InputError("objects and arrays nest deeper than " + std::to_string(maxJsonDepth) + " levels");
      return true;
    });
  } catch (const Json::exception &e) {
    // The library's message starts with its own id in brackets; the rest names the line and
    // column of a syntax error, or the number too large for a double.
    std::string message = e.what();
    size_t end = message.find("] ");
    throw InputError(origin + ": " + (end == std::string::npos ? message : message.substr(end + 2)));
  } catch (const InputError &e) {
    throw InputError(origin + ": " + e.what());
  }
}

std::string describeJson(const Json &value) {
  switch (value.type()) {
  case Json::value_t::string: {
    const auto &s = value.get_ref<const std::string &>();
    Json shown = s.size() > 40 ? s.substr(0, 40) + "..." : s;
    return shown.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  case Json::value_t::array:
    return "an array";
  case Json::value_t::object:
    return "an object";
  default:
    return value.dump();
  }
}

std::string suggestName(const std::string &name, const std::vector<std::string> &known) {
  // Names are short; a long one is no typo of them, and the distance would cost its square.
  if (name.size() > 100)
    return "";
  const std::string *best = nullptr;
  size_t bestDistance = 3;
  for (const std::string &candidate : known) {
    size_t d = editDistance(name, candidate);
    if (d < bestDistance) {
      best = &candidate;
      bestDistance = d;
    }
  }
  return best != nullptr ? "; did you mean \"" + *best + "\"?" : "";
}

JsonPlace::JsonPlace(const Json &value, std::string origin, Json::json_pointer pointer)
    : value_(&value), origin_(std::move(origin)), pointer_(std::move(pointer)) {}

std::string JsonPlace::where() const {
  std::string pointer = pointer_.to_string();
  return pointer.empty() ? origin_ : origin_ + ": " + pointer;
}

bool JsonPlace::has(const std::string &key) const { return value_->is_object() && value_->contains(key); }

JsonPlace JsonPlace::member(const std::string &key) const {
  expectObject();
  auto it = value_->find(key);
  if (it == value_->end())
    error("missing \"" + key + "\"");
  return JsonPlace(*it, origin_, pointer_ / key);
}

JsonPlace JsonPlace::element(std::size_t i) const { return JsonPlace((*value_)[i], origin_, pointer_ / i); }

std::size_t JsonPlace::size() const {
  if (!value_->is_array())
    fail("an array");
  return value_->size();
}

void JsonPlace::expectObject() const {
  if (!value_->is_object())
    fail("an object");
}

void JsonPlace::expectKeys(const std::vector<std::string> &keys) const {
  expectObject();
  for (const auto &item : value_->items()) {
    if (std::find(keys.begin(), keys.end(), item.key()) == keys.end())
    {
      std::string hint = suggestName(item.key(), keys);
      JsonPlace(item.value(), origin_, pointer_ / item.key())
          .error("unknown key" + (hint.empty() ? "; expected " + alternatives(keys) : hint));
    }
  }
}

double JsonPlace::number(double low, double high) const {
  if (!value_->is_number())
    fail("a number");
  double v = value_->get<double>();
  if (!std::isfinite(v) || v < low || v > high)
    fail("a number from " + numberText(low) + " to " + numberText(high));
  return v;
}

float JsonPlace::floatNumber(double low, double high) const { return static_cast<float>(number(low, high)); }

int JsonPlace::integer(long long low, long long high) const {
  std::string range = "an integer from " + std::to_string(low) + " to " + std::to_string(high);
  if (value_->is_number_integer()) {
    // Unsigned values beyond the signed range are out of every range here.
    if (value_->is_number_unsigned() && value_->get<unsigned long long>() > static_cast<unsigned long long>(high))
      fail(range);
    long long v = value_->get<long long>();
    if (v < low || v > high)
      fail(range);
    return static_cast<int>(v);
  }
  if (value_->is_number_float()) {
    double v = value_->get<double>();
    if (v != std::floor(v))
      fail("an integer");
    if (!(v >= static_cast<double>(low) && v <= static_cast<double>(high)))
      fail(range);
    return static_cast<int>(v);
  }
  fail("an integer");
}

bool JsonPlace::boolean() const {
  if (!value_->is_boolean())
    fail("true or false");
  return value_->get<bool>();
}

std::string JsonPlace::text(bool allowEmpty) const {
  if (!value_->is_string() || (!allowEmpty && value_->get_ref<const std::string &>().empty()))
    fail(allowEmpty ? "a string" : "a non-empty string");
  return value_->get<std::string>();
}

Point3 JsonPlace::point3() const {
  if (!value_->is_array() || value_->size() != 3)
    fail("an array of 3 numbers");
  Point3 p;
  for (int i = 0; i < 3; ++i)
    p[i] = element(static_cast<size_t>(i)).floatNumber();
  return p;
}

Color JsonPlace::color() const {
  if (!value_->is_array() || value_->size() != 3)
    fail("a colour: an array of 3 numbers");
  Color c;
  for (int i = 0; i < 3; ++i)
    c[i] = element(static_cast<size_t>(i)).floatNumber(0.0);
  return c;
}

int JsonPlace::choice(const std::vector<std::string> &choices) const {
  if (value_->is_string()) {
    auto it = std::find(choices.begin(), choices.end(), value_->get_ref<const std::string &>());
    if (it != choices.end())
      return static_cast<int>(it - choices.begin());
  }
  fail(alternatives(choices));
}

void JsonPlace::fail(const std::string &expected) const {
  error("expected " + expected + ", got " + describeJson(*value_));
}

void JsonPlace::error(const std::string &message) const { throw InputError(where() + ": " + message); }
