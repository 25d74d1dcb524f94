// trav::JsonValue: a JSON document built in code and written as text. Object
// members keep the order in which they were added, and a number is written
// as the literal it was given (a price rounded to three places stays
// "12.500"), so the shop APIs receive exactly the bodies the builders mean.
// Text is UTF-8 and is escaped by the writer only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace trav {

class JsonValue {
 public:
  enum class Kind { Null, Object, Array, String, Number, Bool };

  static JsonValue object() { return JsonValue(Kind::Object); }
  static JsonValue array() { return JsonValue(Kind::Array); }
  static JsonValue string(std::string utf8);
  // The value rounded half away from zero to `decimals` places, written with
  // a point and exactly that many decimals (0: a whole number).
  static JsonValue number(double v, int decimals = 0);
  static JsonValue boolean(bool b);

  Kind kind() const { return kind_; }
  // Adds a member at the end of an object (names are not merged); returns it.
  JsonValue& add(std::string name, JsonValue v);
  // Appends an element to an array; returns it.
  JsonValue& push(JsonValue v);
  size_t size() const { return kind_ == Kind::Object ? members_.size() : items_.size(); }

  // The text; `indent` writes one member or element per line, indented by
  // two blanks a level (the form the shop APIs were sent), else compact.
  std::string dump(bool indent = true) const;

 private:
  explicit JsonValue(Kind k) : kind_(k) {}
  void write(std::string& out, bool indent, int level) const;
  Kind kind_ = Kind::Null;
  std::string text_;  // string content or number literal
  std::vector<std::pair<std::string, JsonValue>> members_;
  std::vector<JsonValue> items_;
};

}  // namespace trav
