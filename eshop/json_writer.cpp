// The JSON writer of the web clients.
#include "eshop/json_writer.h"

#include "xbase/text/encoding.h"
#include "xbase/text/numbers.h"

namespace trav {

JsonValue JsonValue::string(std::string utf8) {
  JsonValue v(Kind::String);
  v.text_ = std::move(utf8);
  return v;
}

JsonValue JsonValue::number(double d, int decimals) {
  JsonValue v(Kind::Number);
  // A negative count of decimals is taken as 0, giving a whole number.
  v.text_ = xb::fixed(d, decimals < 0 ? 0 : decimals);
  // The second test catches a text made only of '-', '0' and '.': -0.001 at two decimals may come
  // out as "-0.00" and is sent as "0.00", while "-0.50" keeps its sign.
  if (v.text_ == "-0" || v.text_.find_first_not_of("-0.") == std::string::npos) {
    // no negative zero on the wire
    if (!v.text_.empty() && v.text_[0] == '-') v.text_.erase(0, 1);
  }
  return v;
}

JsonValue JsonValue::boolean(bool b) {
  JsonValue v(Kind::Bool);
  v.text_ = b ? "true" : "false";
  return v;
}

JsonValue& JsonValue::add(std::string name, JsonValue v) {
  // The returned reference points into the vector, so it holds only until the next add to the same
  // object, which may move the members. Fill a nested value before adding its sibling.
  members_.emplace_back(std::move(name), std::move(v));
  return members_.back().second;
}

JsonValue& JsonValue::push(JsonValue v) {
  // As with add(), the reference is good only until the next push to this array.
  items_.push_back(std::move(v));
  return items_.back();
}

std::string JsonValue::dump(bool indent) const {
  std::string out;
  write(out, indent, 0);
  return out;
}

void JsonValue::write(std::string& out, bool indent, int level) const {
  auto newline = [&](int l) {
    if (!indent) return;
    out += "\r\n";
    out.append(size_t(l) * 2, ' ');
  };
  switch (kind_) {
    case Kind::Null: out += "null"; return;
    case Kind::String: out += xb::jsonString(text_); return;
    case Kind::Number:
    case Kind::Bool: out += text_; return;
    case Kind::Object:
      out += '{';
      for (size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        newline(level + 1);
        out += xb::jsonString(members_[i].first);
        out += indent ? ": " : ":";
        members_[i].second.write(out, indent, level + 1);
      }
      // An empty object gets no line break and stays "{}", also when indented.
      if (!members_.empty()) newline(level);
      out += '}';
      return;
    case Kind::Array:
      out += '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        newline(level + 1);
        items_[i].write(out, indent, level + 1);
      }
      if (!items_.empty()) newline(level);
      out += ']';
      return;
  }
}

}  // namespace trav
