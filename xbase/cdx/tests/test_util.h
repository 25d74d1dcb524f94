// Helpers of the index tests: scratch folders, fixture copies, the manifest,
// and an in-memory record for expression and maintenance tests.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xbase/cdx/key_expression.h"
#include "xbase/dbf/index_hook.h"
#include "xbase/text/codepage.h"

namespace xb::cdx::test {

namespace fs = std::filesystem;

// The record numbers of `tag` in the order an independent reader (Perl's
// XBase::Index) walks them; `out` is a scratch file for its output.
inline std::vector<uint32_t> perlOrder(const std::string& cdx, const std::string& tag, char type, const std::string& out) {
  std::string cmd = "perl -MXBase::Index -e '$i = XBase::Index->new(\"" + cdx + "\", tag => \"" + tag + "\", type => \"" +
                    std::string(1, type) + "\") or die XBase::Index->errstr; $i->prepare_select; while (my ($k, $v) = $i->fetch) { print \"$v\\n\" }' > " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  std::vector<uint32_t> v;
  for (uint32_t r; in >> r;) v.push_back(r);
  return v;
}

// Beside the source tree, or where XB_FIXTURES says (a checkout elsewhere).
inline fs::path fixtures() {
  if (const char* at = std::getenv("XB_FIXTURES")) return fs::path(at);
  return fs::path(XB_SOURCE_DIR) / ".." / "shared" / "fixtures";
}

// A scratch folder removed at the end of the test.
struct Scratch {
  fs::path dir;
  Scratch() {
    char tmpl[] = "/tmp/xb_cdx_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string copy(const std::string& name) {
    fs::copy_file(fixtures() / "xbase" / name, dir / name, fs::copy_options::overwrite_existing);
    fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
    return (dir / name).string();
  }
  std::string extractBig() {
    std::string cmd = "tar -xJf '" + (fixtures() / "xbase" / "vfp_big.tar.xz").string() + "' -C '" + dir.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return (dir / "vfp_big.cdx").string();
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

inline const nlohmann::json& manifest() {
  static nlohmann::json m = [] {
    std::ifstream in(fixtures() / "xbase" / "manifest.json");
    return nlohmann::json::parse(in);
  }();
  return m;
}

inline const nlohmann::json& table(const std::string& name) {
  for (auto& t : manifest()["tables"])
    if (t["name"] == name) return t;
  throw std::runtime_error("no table " + name);
}

inline std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string o;
  for (unsigned char c : s) {
    o.push_back(d[c >> 4]);
    o.push_back(d[c & 15]);
  }
  return o;
}

// A record held in memory: text fields as code-page bytes.
class MemRecord : public dbf::RecordView {
 public:
  MemRecord(const std::vector<FieldInfo>* fields, uint32_t recno) : fields_(fields), recno_(recno), raw_(fields->size()), vals_(fields->size()) {}
  uint32_t recno() const override { return recno_; }
  bool deleted() const override { return deleted_; }
  int fieldCount() const override { return int(fields_->size()); }
  int fieldIndex(std::string_view name) const override {
    for (size_t i = 0; i < fields_->size(); ++i)
      if (strcasecmp((*fields_)[i].name.c_str(), std::string(name).c_str()) == 0) return int(i);
    return -1;
  }
  Value field(int i) const override { return vals_[i]; }
  std::string_view rawField(int i) const override { return raw_[i]; }
  int codepage() const override { return 1250; }

  // Sets a field from a value; C fields keep their code-page bytes blank-padded.
  void set(int i, const Value& v) {
    const FieldInfo& f = (*fields_)[i];
    vals_[i] = v;
    if (f.type == 'C') {
      std::string b = fromUtf8(v.str(), 1250);
      b.resize(size_t(f.width), ' ');
      raw_[i] = b;
      vals_[i] = Value::character(toUtf8(b, 1250));
    } else if (f.type == 'N') {
      char buf[64];
      snprintf(buf, sizeof buf, "%*.*f", f.width, f.decimals, v.toDouble());
      raw_[i] = buf;
    } else {
      // Bytes of the value, as a stored field's are: the same value, the same bytes.
      raw_[i] = std::string(1, char('A' + int(v.kind())));
      if (v.kind() == Kind::Integer) raw_[i] += std::to_string(v.asInt());
      else if (v.isNumeric()) {
        char buf[40];
        snprintf(buf, sizeof buf, "%.17g", v.toDouble());
        raw_[i] += buf;
      }
      else if (v.kind() == Kind::Date) raw_[i] += std::to_string(v.julian());
      else if (v.kind() == Kind::DateTime) raw_[i] += std::to_string(v.dtMs());
      else if (v.kind() == Kind::Logical) raw_[i] += v.asBool() ? "T" : "F";
    }
  }
  void setDeleted(bool d) { deleted_ = d; }
  void setRecno(uint32_t r) { recno_ = r; }

 private:
  const std::vector<FieldInfo>* fields_;
  uint32_t recno_;
  bool deleted_ = false;
  std::vector<std::string> raw_;
  std::vector<Value> vals_;
};

}  // namespace xb::cdx::test
