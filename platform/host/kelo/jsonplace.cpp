#include "host/kelo/jsonplace.h"

#include "host/kelo/programerror.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <set>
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

std::string rangeText(double low, double high) {
  return "a number from " + numberText(low) + " to " + numberText(high);
}

// Walks text for the parser and keeps *read at the first character not yet read, so that
// faults found between the parser's events still have their place in the text.
class CountingIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = const char &;

  CountingIterator(const char *at, const char **read) : at_(at), read_(read) {}
  reference operator*() const { return *at_; }
  CountingIterator &operator++() {
    *read_ = ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator &other) const { return at_ == other.at_; }

private:
  const char *at_;
  const char **read_;
};

// Builds the document while it follows the place of every value, and refuses what the library
// lets through: keys given twice, NUL characters (names would be cut where the host reads them
// as C strings) and nesting beyond maxJsonDepth. Every fault names its line, column and pointer.
class DescriptionParser {
public:
  DescriptionParser(Json &document, const std::string &text, const std::string &origin, const char *const &read)
      : document_(document), text_(text), origin_(origin), read_(read) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(Json::number_integer_t value) { return scalar(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
  bool number_float(Json::number_float_t value, const std::string &) { return scalar(value); }
  bool string(std::string &value) {
    if (value.find('\0') != std::string::npos)
      fail(readSoFar(), pointer(), "a text holds a NUL character");
    return scalar(std::move(value));
  }
  bool binary(Json::binary_t &value) { return scalar(Json::binary(std::move(value))); }
  bool start_object(std::size_t) {
    open(true);
    containers_.push_back(add(Json::object()));
    return true;
  }
  bool key(std::string &key) {
    Frame &frame = frames_.back();
    frame.keyed = false;
    if (key.find('\0') != std::string::npos)
      fail(readSoFar(), pointer(), "a key holds a NUL character");
    frame.key = key;
    frame.keyed = true;
    if (!frame.keys.insert(key).second)
      fail(readSoFar(), pointer(), "the key is given twice in one object");
    // Appended as it is: the key is new, and the object's own insertion would compare it with
    // every key before it.
    member_ = &containers_.back()->get_ref<Json::object_t &>().emplace_back(std::move(key), nullptr).second;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    open(false);
    containers_.push_back(add(Json::array()));
    return true;
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &e) {
    // The library's message starts with its own id in brackets, and a syntax error's then with
    // the place, which is named here for every fault.
    std::string message = e.what();
    std::size_t end = message.find("] ");
    if (end != std::string::npos)
      message.erase(0, end + 2);
    if (message.rfind("parse error", 0) == 0 && message.find(": ") != std::string::npos)
      message.erase(0, message.find(": ") + 2);
    fail(std::min(position, text_.size()), pointer(), message);
  }

private:
  struct Frame {
    bool object = false;
    bool keyed = false;
    std::string key;
    std::size_t count = 0;
    std::set<std::string> keys;
  };

  std::size_t readSoFar() const { return static_cast<std::size_t>(read_ - text_.data()); }

  // The pointer of the value being read.
  std::string pointer() const {
    Json::json_pointer place;
    for (const Frame &frame : frames_) {
      if (frame.object && !frame.keyed)
        break;
      place = frame.object ? place / frame.key : place / frame.count;
    }
    const std::string text = place.to_string();
    return text.empty() ? "the top level" : text;
  }

  void open(bool object) {
    if (frames_.size() >= static_cast<std::size_t>(maxJsonDepth))
      fail(readSoFar(), pointer(), "objects and arrays nest deeper than " + std::to_string(maxJsonDepth) + " levels");
    frames_.emplace_back();
    frames_.back().object = object;
  }
  bool close() {
    frames_.pop_back();
    containers_.pop_back();
    return done();
  }
  bool scalar(Json value) {
    add(std::move(value));
    return done();
  }
  // Places a value: the document, the next element of the innermost array, or the member of the
  // innermost object whose key came last.
  Json *add(Json value) {
    if (containers_.empty()) {
      document_ = std::move(value);
      return &document_;
    }
    Json &container = *containers_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *member_ = std::move(value);
    return member_;
  }
  // A value is complete: the next one of an array has the next index.
  bool done() {
    if (!frames_.empty() && !frames_.back().object)
      ++frames_.back().count;
    return true;
  }

  [[noreturn]] void fail(std::size_t offset, const std::string &where, const std::string &message) const {
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + offset, '\n'));
    const std::size_t lineStart = text_.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t column =
        std::max<std::size_t>(1, offset - (lineStart == std::string::npos || offset == 0 ? 0 : lineStart + 1));
    throw InputError(origin_ + ": line " + std::to_string(line) + ", column " + std::to_string(column) + ", " +
                     where + ": " + message);
  }

  Json &document_;
  // The arrays and objects being read, the innermost last, and the member that an object's next
  // value fills.
  std::vector<Json *> containers_;
  Json *member_ = nullptr;
  const std::string &text_;
  const std::string &origin_;
  const char *const &read_;
  std::vector<Frame> frames_;
};

} // namespace

Json parseJson(const std::string &text, const std::string &origin) {
  Json document;
  const char *read = text.data();
  DescriptionParser parser(document, text, origin, read);
  Json::sax_parse(CountingIterator(text.data(), &read), CountingIterator(text.data() + text.size(), &read), &parser);
  return document;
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

std::vector<std::pair<std::string, JsonPlace>> JsonPlace::members() const {
  expectObject();
  std::vector<std::pair<std::string, JsonPlace>> all;
  all.reserve(value_->size());
  for (const auto &item : value_->items())
    all.emplace_back(item.key(), JsonPlace(item.value(), origin_, pointer_ / item.key()));
  return all;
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
    fail(rangeText(low, high));
  return v;
}

float JsonPlace::floatNumber(double low, double high) const {
  // The value is kept as a float, and most bounds are floats (a parameter's range, an earlier
  // value): the float that the value becomes is what must lie within them, so that a number
  // written as its bound is not refused for the bound's rounding.
  const double v = number();
  if (!(std::fabs(v) <= std::numeric_limits<float>::max()) || static_cast<float>(v) < static_cast<float>(low) ||
      static_cast<float>(v) > static_cast<float>(high))
    fail(rangeText(low, high));
  return static_cast<float>(v);
}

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
