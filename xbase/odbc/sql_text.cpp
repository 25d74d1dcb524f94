#include "xbase/odbc/sql_text.h"

#include <cctype>

#include "xbase/value/error.h"

namespace xb::odbc {

std::string connectValue(std::string_view v) {
  bool quote = v.find_first_of(";{}") != std::string_view::npos ||
               (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!quote) return std::string(v);
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

std::string connectString(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out;
  for (const auto& [k, v] : parts) {
    if (!out.empty()) out += ';';
    out += k;
    out += '=';
    out += connectValue(v);
  }
  return out;
}

static bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

static std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string connectAttribute(std::string_view connect, std::string_view key) {
  size_t i = 0;
  while (i < connect.size()) {
    size_t eq = connect.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string_view k = trim(connect.substr(i, eq - i));
    size_t j = eq + 1;
    while (j < connect.size() && connect[j] == ' ') ++j;
    std::string value;
    if (j < connect.size() && connect[j] == '{') {
      ++j;
      while (j < connect.size()) {
        if (connect[j] == '}') {
          if (j + 1 < connect.size() && connect[j + 1] == '}') {
            value += '}';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += connect[j++];
      }
      while (j < connect.size() && connect[j] != ';') ++j;
    } else {
      size_t semi = connect.find(';', j);
      if (semi == std::string_view::npos) semi = connect.size();
      value = std::string(trim(connect.substr(j, semi - j)));
      j = semi;
    }
    if (iequal(k, key)) return value;
    i = j + 1;
  }
  return {};
}

bool validIdentifier(std::string_view name) {
  if (name.empty()) return false;
  size_t chars = 0;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
    if ((c & 0xC0) != 0x80) ++chars;
  }
  return chars <= 128;
}

std::string bracket(std::string_view name) {
  if (!validIdentifier(name)) throw Error(err::Connectivity, "Connectivity error: invalid identifier");
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  out += ']';
  return out;
}

std::string bracketPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '.';
    out += bracket(p);
  }
  return out;
}

std::string nLiteral(std::string_view text) {
  std::string out = "N'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

static bool nameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '.' || u >= 0x80;
}

std::string scanMarkers(std::string_view sql, std::vector<Marker>& markers) {
  std::string out;
  out.reserve(sql.size());
  size_t i = 0, n = sql.size();
  auto copyUntil = [&](char close) {
    // copies a quoted run including its doubled closers
    out += sql[i++];
    while (i < n) {
      char c = sql[i];
      out += c;
      ++i;
      if (c == close) {
        if (i < n && sql[i] == close) {
          out += sql[i++];
          continue;
        }
        return;
      }
    }
  };
  while (i < n) {
    char c = sql[i];
    if (c == '\'') {
      copyUntil('\'');
    } else if (c == '[') {
      copyUntil(']');
    } else if (c == '"') {
      copyUntil('"');
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t e = sql.find('\n', i);
      if (e == std::string_view::npos) e = n;
      out.append(sql.substr(i, e - i));
      i = e;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t e = sql.find("*/", i + 2);
      e = e == std::string_view::npos ? n : e + 2;
      out.append(sql.substr(i, e - i));
      i = e;
    } else if (c == '?') {
      Marker m;
      m.begin = i;
      size_t j = i + 1;
      if (j < n && sql[j] == '@') {
        m.output = true;
        ++j;
      }
      if (!m.output && j < n && sql[j] == '(') {
        int depth = 0;
        size_t k = j;
        for (; k < n; ++k) {
          if (sql[k] == '(') ++depth;
          else if (sql[k] == ')' && --depth == 0) break;
          else if (sql[k] == '\'' || sql[k] == '"') {
            char q = sql[k];
            for (++k; k < n && sql[k] != q; ++k) {}
          }
        }
        if (k < n) {
          m.name = std::string(sql.substr(j, k + 1 - j));
          j = k + 1;
        }
      } else {
        size_t k = j;
        while (k < n && nameChar(sql[k])) ++k;
        while (k > j && sql[k - 1] == '.') --k;  // a full stop ending a name is punctuation
        m.name = std::string(sql.substr(j, k - j));
        j = k;
      }
      if (m.name.empty() && m.output) j = i + 1, m.output = false;
      if (m.output) {
        size_t k = out.find_last_not_of(" \t\r\n");
        m.result = k != std::string::npos && out[k] == '{';
      }
      m.end = j;
      markers.push_back(m);
      out += '?';
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::vector<std::string> splitStatements(std::string_view batch) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  int depth = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    char c = batch[i];
    if (quote) {
      cur += c;
      if (c == quote) {
        if (i + 1 < batch.size() && batch[i + 1] == quote) {
          cur += batch[++i];  // a doubled closer stays inside
          continue;
        }
        quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    else if (c == '[') quote = ']';
    else if (c == '(') ++depth;
    else if (c == ')') --depth;
    if (c == ';' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  std::erase_if(out, [](const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; });
  for (auto& s : out) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    s = s.substr(a, b - a + 1);
  }
  return out;
}

}  // namespace xb::odbc
