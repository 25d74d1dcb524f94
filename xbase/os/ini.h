// INI profile files, read and written with the rules of the Windows profile
// functions that the suite's settings files were made for:
// - names of sections and keys compare ignoring letter case;
// - a line starting with ';' is a comment; ';' later in a line is part of the
//   value (there are no trailing comments);
// - keys and values are trimmed of blanks, and a value quoted on both ends
//   with the same quote (' or ") loses the quotes;
// - a missing file, section or key gives the caller's default without its
//   trailing blanks;
// - when a section appears more than once, the first one is the section:
//   reads, key lists and writes use it, later copies are ignored (and go
//   with it when the section is deleted); the same holds for a key repeated
//   in one section;
// - lines before the first section and lines without '=' are kept but hold no key;
// - writing changes only the line of the key (or adds it after the section's
//   last key, or adds the section at the end), keeps every other line byte for
//   byte with the file's own line ends, and replaces the file atomically.
// The layout is described in FORMAT.md beside this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xb::os {

class IniFile {
 public:
  // Reads the file `path` (a Linux path). A missing file is an empty profile
  // and succeeds; an unreadable one returns false with the reason in `error`
  // and leaves this object empty.
  bool load(const std::string& path, std::string* error = nullptr);
  // Parses text as the content of a file.
  void parse(std::string_view content);

  std::optional<std::string> find(std::string_view section, std::string_view key) const;
  std::string get(std::string_view section, std::string_view key, std::string_view dflt = {}) const;
  // Section names in the order of their first appearance, each once.
  std::vector<std::string> sections() const;
  // Key names of the (first) section, in file order, each once.
  std::vector<std::string> keys(std::string_view section) const;

  // Sets a key, adding the section or the key when missing. Returns false and
  // changes nothing for names or values the file cannot hold (line breaks,
  // a section name with ']', a key with '=' or starting with ';' or '[',
  // characters that the file's code page lacks when it is not UTF-8).
  bool set(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key from the first section; false when it was not there.
  bool removeKey(std::string_view section, std::string_view key);
  // Removes every section of that name with its lines; false when none.
  bool removeSection(std::string_view section);

  // The content as it would be written (in the file's own encoding).
  std::string text() const;
  // Writes to `path` through a temporary file renamed over it, so the old file
  // stays whole when writing fails (false, reason in `error`).
  bool save(const std::string& path, std::string* error = nullptr) const;

 private:
  struct Line {
    std::string raw;      // UTF-8, without the line end
    enum Kind { Other, Section, Key } kind = Other;
    std::string name;     // section or key name, trimmed
    std::string value;    // key value, trimmed and unquoted
  };
  static Line classify(std::string raw);
  // [begin, end) of the first section of that name; begin is its header.
  bool sectionRange(std::string_view section, size_t& begin, size_t& end) const;

  std::vector<Line> lines_;
  std::string eol_ = "\r\n";
  bool finalEol_ = true;
  bool bom_ = false;
  int codepage_ = 0;  // 0: UTF-8; 1250 when the file was not valid UTF-8
};

// The profile functions by file name; names are resolved by the file layer
// (Windows-style names and letter case, see files.h).
std::string profileString(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view dflt = {});
// Writes a key; with no key the section is deleted, with no value the key is.
// The file is created when missing. False (reason in `error`) on failure,
// leaving the file as it was.
bool writeProfileString(std::string_view file, std::string_view section, std::optional<std::string_view> key,
                        std::optional<std::string_view> value, std::string* error = nullptr);
std::vector<std::string> profileSections(std::string_view file);
std::vector<std::string> profileKeys(std::string_view file, std::string_view section);

}  // namespace xb::os
