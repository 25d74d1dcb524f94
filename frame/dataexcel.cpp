#include "frame/dataexcel.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string_view>

#include <pugixml.hpp>

#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/expr/expr.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/sql/row_source.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/encoding.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace trav {
namespace {

namespace fs = std::filesystem;
using xb::Value;
using Kind = xb::Kind;

constexpr const char* kExportAlias = "_export";
constexpr const char* kSelectionSource = "_dataexcel_sel";
constexpr const char* kDone = "Export bol ukončený...";
constexpr const char* kTitleXls = "Export MS Excel";
constexpr const char* kTitleXml = "Export do formátu XML";
constexpr const char* kTitleDbf = "Export do formátu DBF";
constexpr const char* kTitleCsv = "Export do formátu CSV";
constexpr const char* kTitleImport = "Import z MS Excel";
constexpr int kPlainNumberWidth = 10;
constexpr int kImportWidth = 100;
// Answers of the desktop's open operation below 33.
constexpr int kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kDdeTimeout = 28, kDdeFail = 29,
              kNoAssociation = 31, kStarted = 42;

std::string upperAscii(std::string s) {
  for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}
std::string lowerAscii(std::string s) {
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// A field name as the tables spell them: a letter or "_", then letters,
// digits and "_".
bool isFieldName(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  auto alpha = [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char ch) { return alpha(ch) || std::isdigit(static_cast<unsigned char>(ch)); });
}

// The names of a comma-separated list, each trimmed; empty entries dropped.
// Anything but a plain field name is refused.
std::vector<std::string> nameList(const std::string& list, const char* what) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    std::string n = xb::alltrim(std::string_view(list).substr(from, comma - from));
    if (!n.empty()) {
      if (!isFieldName(n)) throw xb::Error(xb::err::SyntaxError, std::string(what) + ": '" + n + "' is not a field name.");
      out.push_back(n);
    }
    from = comma + 1;
  }
  return out;
}

// Whether an expression's text holds a macro '&' outside its string literals.
bool hasMacroText(std::string_view text) {
  char quote = 0;
  for (char ch : text) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '&') {
      return true;
    }
  }
  return false;
}

// The fields of one row source as an expression's names: unqualified or
// qualified with the source's alias, nothing else — no variables, no other
// work areas.
class FieldScope final : public xb::expr::Scope {
 public:
  FieldScope(xb::sql::RowSource& src, xb::Cursor& cursor) : src_(src), cursor_(cursor), epoch_(newEpoch()) {}
  uint64_t epoch() const override { return epoch_; }
  xb::expr::Ref resolve(std::string_view name) override { return field(name); }
  xb::expr::Ref resolveField(std::string_view alias, std::string_view name) override {
    if (!alias.empty() && !hasAlias(alias)) throw xb::Error::of(xb::err::AliasNotFound, std::string(alias));
    return field(name);
  }
  xb::expr::Ref resolveVariable(std::string_view) override { return {}; }
  bool hasAlias(std::string_view alias) override { return upperAscii(std::string(alias)) == upperAscii(cursor_.alias()); }
  void load(xb::expr::Ref ref, Value& out) override { out = src_.value(ref.slot); }
  Value dataFunction(xb::expr::DataFunction fn, xb::expr::Args args) override {
    if (args.empty() && fn == xb::expr::DataFunction::Deleted) return Value::logical(src_.deleted());
    if (args.empty() && fn == xb::expr::DataFunction::Recno)
      return Value::number(double(cursor_.shownRecno(src_.loaded())));
    return Scope::dataFunction(fn, args);
  }

 private:
  xb::expr::Ref field(std::string_view name) {
    int i = src_.columnIndex(name);
    if (i < 0) return {};
    return {xb::expr::Ref::Kind::Field, i};
  }
  xb::sql::RowSource& src_;
  xb::Cursor& cursor_;
  uint64_t epoch_;
};

// The rows of the selection: chosen records of a work area's cursor (its
// current values, pending changes included), chosen columns in list order.
class SelectionSource final : public xb::sql::RowSource {
 public:
  SelectionSource(std::shared_ptr<xb::sql::RowSource> inner, std::vector<int> columns, std::vector<uint32_t> rows)
      : inner_(std::move(inner)), map_(std::move(columns)), rows_(std::move(rows)) {
    for (int c : map_) cols_.push_back(inner_->columns()[size_t(c)]);
  }
  const std::vector<xb::sql::Column>& columns() const override { return cols_; }
  uint32_t count() override { return uint32_t(rows_.size()); }
  bool load(uint32_t recno) override {
    if (recno == 0 || recno > rows_.size() || !inner_->load(rows_[recno - 1])) {
      recno_ = 0;
      return false;
    }
    recno_ = recno;
    return true;
  }
  uint32_t loaded() const override { return recno_; }
  bool deleted() const override { return inner_->deleted(); }
  Value value(int column) const override { return inner_->value(map_[size_t(column)]); }
  bool number(int column, double& out) const override { return inner_->number(map_[size_t(column)], out); }
  bool plainText(int column, std::string_view& text) const override {
    return inner_->plainText(map_[size_t(column)], text);
  }
  bool canSeek(int) const override { return false; }

 private:
  std::shared_ptr<xb::sql::RowSource> inner_;
  std::vector<int> map_;
  std::vector<uint32_t> rows_;
  std::vector<xb::sql::Column> cols_;
  uint32_t recno_ = 0;
};

// A row-buffered cursor's rows read without moving its buffer: loading
// another record through the cursor would save its pending row, so the
// stored rows come from the table and the pending row from the cursor.
class RowBufferedSource final : public xb::sql::RowSource {
 public:
  explicit RowBufferedSource(xb::Cursor& c) : stored_(*c.table()) {
    xb::sql::CursorRowSource cur(c);
    cols_ = cur.columns();
    for (uint32_t r : c.pendingRecnos()) {
      if (!cur.load(r)) continue;
      Pending p;
      for (size_t i = 0; i < cols_.size(); ++i) p.values.push_back(cur.value(int(i)));
      p.deleted = cur.deleted();
      pending_.emplace(r, std::move(p));
      last_ = std::max(last_, r);
    }
  }
  const std::vector<xb::sql::Column>& columns() const override { return cols_; }
  uint32_t count() override { return std::max(stored_.count(), last_); }
  bool load(uint32_t recno) override {
    auto it = pending_.find(recno);
    row_ = it == pending_.end() ? nullptr : &it->second;
    recno_ = row_ || stored_.load(recno) ? recno : 0;
    return recno_ != 0;
  }
  uint32_t loaded() const override { return recno_; }
  bool deleted() const override { return row_ ? row_->deleted : stored_.deleted(); }
  Value value(int column) const override { return row_ ? row_->values[size_t(column)] : stored_.value(column); }
  bool canSeek(int) const override { return false; }

 private:
  struct Pending {
    std::vector<Value> values;
    bool deleted = false;
  };
  xb::sql::DbfRowSource stored_;
  std::vector<xb::sql::Column> cols_;
  std::map<uint32_t, Pending> pending_;
  const Pending* row_ = nullptr;
  uint32_t last_ = 0, recno_ = 0;
};

// Orders record numbers by the values of `keys` (columns of `src`), nulls
// first, equal keys in record order.
void orderRows(xb::sql::RowSource& src, const std::vector<int>& keys, std::vector<uint32_t>& rows) {
  struct Entry {
    uint32_t recno;
    std::vector<Value> key;
  };
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  for (uint32_t r : rows) {
    Entry e{r, {}};
    if (src.load(r))
      for (int k : keys) e.key.push_back(src.value(k));
    entries.push_back(std::move(e));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    for (size_t i = 0; i < a.key.size() && i < b.key.size(); ++i) {
      const Value &x = a.key[i], &y = b.key[i];
      if (x.isNull() || y.isNull()) {
        if (x.isNull() != y.isNull()) return x.isNull();
        continue;
      }
      int c = x.kind() == Kind::Logical && y.kind() == Kind::Logical ? int(x.asBool()) - int(y.asBool())
                                                                      : xb::compare(x, y, true);
      if (c) return c < 0;
    }
    return false;
  });
  for (size_t i = 0; i < entries.size(); ++i) rows[i] = entries[i].recno;
}

void closeExport() {
  if (xb::session().used(kExportAlias)) xb::session().closeAlias(kExportAlias);
}

int showMessage(const std::string& text, int type, const std::string& title) {
  return xb::messageBox(text, type, title);
}

// The suite's message function when one is registered, else the presenter.
int suiteMessage(const std::string& text, int type, const std::string& title) {
  if (xb::routineRegistered("qvmessagebox")) {
    Value v = xb::callRoutine("qvmessagebox", {Value::character(text), Value::number(type), Value::character(title)});
    return v.isNumeric() ? int(v.toDouble()) : 0;
  }
  return xb::messageBox(text, type, title);
}

// Writes `bytes` to `path` under a temporary name beside it and moves it
// over the target when complete; a failure leaves the target as it was.
void writeReplacing(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path() && !fs::is_directory(p.parent_path()))
    throw xb::Error(xb::err::FileNotFound, "Folder of '" + path + "' does not exist.");
  static unsigned counter = 0;
  fs::path tmp = p.parent_path() / (p.filename().string() + ".~" + std::to_string(::getpid()) + "_" +
                                    std::to_string(++counter));
  std::error_code ec;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.flush();
    if (!out) {
      fs::remove(tmp, ec);
      throw xb::Error(xb::err::FileAccessDenied, "Cannot write file " + path + ".");
    }
  }
  fs::rename(tmp, p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw xb::Error(xb::err::FileAccessDenied, "Cannot write file " + path + ".");
  }
}

// ---- CSV ----

std::string wholeNumber(const Value& v) {
  double x = v.kind() == Kind::Currency ? double(v.asInt()) / 10000.0 : v.toDouble();
  double r = xb::roundHalfAway(x, 0);
  if (r == 0) r = 0;  // no "-0"
  return xb::fixed(r, 0);
}

// One value of a CSV line. `plain`: numbers right-aligned in 10 characters
// and texts as stored; otherwise numbers without blanks and texts trimmed.
std::string csvValue(const Value& v, bool plain) {
  if (v.isNull()) return {};
  std::string s;
  switch (v.kind()) {
    case Kind::Numeric:
    case Kind::Integer:
    case Kind::Currency:
      s = wholeNumber(v);
      if (plain && xb::len(s) < kPlainNumberWidth) s = xb::space(kPlainNumberWidth - xb::len(s)) + s;
      break;
    case Kind::Date:
      if (v.julian()) s = xb::dtoc(v.julian());
      break;
    case Kind::DateTime:
      if (v.dtMs()) s = xb::ttoc(v.dtMs());
      break;
    case Kind::Logical: s = v.asBool() ? ".T." : ".F."; break;
    case Kind::Character:
    case Kind::Memo: s = plain ? v.str() : xb::alltrim(v.str()); break;
    default: break;  // binary and objects have no text form
  }
  // Only a value holding the separator or a line end would split its row; it
  // is quoted with its quotes doubled. Every other value stays as written.
  if (s.find_first_of(";\r\n") != std::string::npos) {
    std::string q = "\"";
    for (char ch : s) {
      if (ch == '"') q += '"';
      q += ch;
    }
    return q + "\"";
  }
  return s;
}

// ---- XML ----

// Text without the characters XML 1.0 cannot carry.
std::string xmlText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
    out += ch;
  }
  return out;
}

std::string currencyText(int64_t t) {
  bool neg = t < 0;
  uint64_t a = neg ? uint64_t(0) - uint64_t(t) : uint64_t(t);
  char b[40];
  std::snprintf(b, sizeof b, "%s%llu.%04llu", neg ? "-" : "", (unsigned long long)(a / 10000),
                (unsigned long long)(a % 10000));
  return b;
}

void addRestriction(pugi::xml_node el, const char* base, std::initializer_list<std::pair<const char*, int>> facets) {
  auto rest = el.append_child("xsd:simpleType").append_child("xsd:restriction");
  rest.append_attribute("base") = base;
  for (const auto& [facet, value] : facets) rest.append_child(facet).append_attribute("value") = value;
}

// The schema element of one field.
void schemaField(pugi::xml_node seq, const xb::FieldDef& f) {
  auto el = seq.append_child("xsd:element");
  el.append_attribute("name") = lowerAscii(f.name).c_str();
  bool optional = f.nullable || f.type == 'D' || f.type == 'T';
  if (optional) el.append_attribute("minOccurs") = "0";
  switch (f.type) {
    case 'C':
    case 'V': addRestriction(el, "xsd:string", {{"xsd:maxLength", f.width}}); break;
    case 'M': el.append_attribute("type") = "xsd:string"; break;
    case 'N':
    case 'F': addRestriction(el, "xsd:decimal", {{"xsd:totalDigits", f.width}, {"xsd:fractionDigits", f.decimals}}); break;
    case 'B': el.append_attribute("type") = "xsd:double"; break;
    case 'I': el.append_attribute("type") = "xsd:int"; break;
    case 'Y': addRestriction(el, "xsd:decimal", {{"xsd:fractionDigits", 4}}); break;
    case 'D': el.append_attribute("type") = "xsd:date"; break;
    case 'T': el.append_attribute("type") = "xsd:dateTime"; break;
    case 'L': el.append_attribute("type") = "xsd:boolean"; break;
    default: el.append_attribute("type") = "xsd:base64Binary"; break;
  }
}

// The element text of a value; false when the element is left out (a null,
// an empty date).
bool xmlValue(const xb::FieldDef& f, const Value& v, std::string& out) {
  if (v.isNull()) return false;
  switch (v.kind()) {
    case Kind::Numeric:
      out = f.type == 'B' ? xb::fixed(v.toDouble(), std::max(f.decimals, 0)) : xb::fixed(v.toDouble(), f.decimals);
      return true;
    case Kind::Integer: out = std::to_string(v.asInt()); return true;
    case Kind::Currency: out = currencyText(v.asInt()); return true;
    case Kind::Date: {
      if (!v.julian()) return false;
      char b[16];
      std::snprintf(b, sizeof b, "%04d-%02d-%02d", xb::year(v.julian()), xb::month(v.julian()), xb::day(v.julian()));
      out = b;
      return true;
    }
    case Kind::DateTime:
      if (!v.dtMs()) return false;
      out = xb::ttoc(v.dtMs(), 3);
      return true;
    case Kind::Logical: out = v.asBool() ? "true" : "false"; return true;
    case Kind::Character:
    case Kind::Memo: out = xmlText(xb::rtrim(v.str())); return true;
    case Kind::Binary: out = xb::base64Encode(v.str()); return true;
    default: return false;
  }
}

std::string xmlDocument(xb::Cursor& c) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "yes";
  auto root = doc.append_child("data");
  auto schema = root.append_child("xsd:schema");
  schema.append_attribute("id") = "data";
  schema.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
  auto top = schema.append_child("xsd:element");
  top.append_attribute("name") = "data";
  auto topSeq = top.append_child("xsd:complexType").append_child("xsd:sequence");
  // The schema itself is the document's first child.
  auto any = topSeq.append_child("xsd:any");
  any.append_attribute("namespace") = "http://www.w3.org/2001/XMLSchema";
  any.append_attribute("processContents") = "skip";
  any.append_attribute("minOccurs") = "0";
  auto rowEl = topSeq.append_child("xsd:element");
  rowEl.append_attribute("name") = kExportAlias;
  rowEl.append_attribute("minOccurs") = "0";
  rowEl.append_attribute("maxOccurs") = "unbounded";
  auto rowSeq = rowEl.append_child("xsd:complexType").append_child("xsd:sequence");
  const auto& fields = c.fields();
  std::vector<std::string> names;
  for (const auto& f : fields) {
    schemaField(rowSeq, f);
    names.push_back(lowerAscii(f.name));
  }
  std::string text;
  for (c.goTop(); !c.eof(); c.skip(1)) {
    auto row = root.append_child(kExportAlias);
    for (size_t i = 0; i < fields.size(); ++i)
      if (xmlValue(fields[i], c.get(int(i)), text)) row.append_child(names[i].c_str()).text().set(text.c_str());
  }
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// ---- the desktop opener ----

struct LauncherSlot {
  DesktopLauncher launcher;
  // Handlers still running when their answer was given; ended with the run.
  std::vector<std::unique_ptr<xb::os::ChildProcess>> running;
};

}  // namespace

// ---- selection ----

bool dataexcel::pripravcursor() {
  xb::SelectGuard keep;
  xb::DataSession& ds = xb::session();
  try {
    std::string alias = xb::alltrim(ctablealias);
    xb::Cursor* src = alias.empty() ? nullptr : ds.cursor(alias);
    if (!src) throw xb::Error::of(xb::err::AliasNotFound, alias);
    std::shared_ptr<xb::sql::RowSource> inner;
    if ((src->buffering() == 2 || src->buffering() == 3) && src->hasPending() && src->table())
      inner = std::make_shared<RowBufferedSource>(*src);
    else
      inner = std::make_shared<xb::sql::CursorRowSource>(*src);

    std::vector<int> columns;
    std::vector<std::string> listed = nameList(cpolia, "cpolia");
    if (listed.empty()) {
      columns.resize(inner->columns().size());
      std::iota(columns.begin(), columns.end(), 0);
    }
    for (const std::string& n : listed) {
      int i = inner->columnIndex(n);
      if (i < 0) throw xb::Error::of(xb::err::FieldNotFound, n);
      columns.push_back(i);
    }

    // The payroll application filters and orders only its employee tables.
    std::shared_ptr<startapp> app = oapp();
    bool payroll = app && upperAscii(xb::alltrim(app->ctypapl)) == "M";
    bool apply = !payroll || lowerAscii(alias).find("m_kmen") != std::string::npos;
    std::string filterText = apply ? xb::alltrim(pfilter) : std::string();
    std::vector<int> keys;
    if (apply)
      for (const std::string& n : nameList(corder, "corder")) {
        int i = inner->columnIndex(n);
        if (i < 0) throw xb::Error::of(xb::err::FieldNotFound, n);
        keys.push_back(i);
      }

    std::vector<uint32_t> rows;
    uint32_t count = inner->count();
    rows.reserve(count);
    if (filterText.empty()) {
      for (uint32_t r = 1; r <= count; ++r) rows.push_back(r);
    } else {
      if (hasMacroText(filterText)) throw xb::Error(xb::err::SyntaxError, "pfilter: macro substitution is not allowed.");
      xb::expr::CompileOptions co;
      co.origin = xb::expr::Origin::Data;
      xb::expr::Expr cond = xb::expr::Expr::compile(filterText, co);
      FieldScope scope(*inner, *src);
      bool skipDeleted = xb::rt().set.deleted;
      for (uint32_t r = 1; r <= count; ++r) {
        if (!inner->load(r) || (skipDeleted && inner->deleted())) continue;
        if (cond.test(scope)) rows.push_back(r);
      }
    }
    if (!keys.empty()) orderRows(*inner, keys, rows);

    // The query runs and lets go of the source before `_export` replaces
    // anything (the source may be an older `_export`).
    xb::sql::Result result;
    {
      xb::sql::Engine& engine = xb::sql::sessionEngine();
      engine.addSource(kSelectionSource, std::make_shared<SelectionSource>(std::move(inner), columns, std::move(rows)));
      struct Drop {
        xb::sql::Engine& e;
        ~Drop() { e.removeSource(kSelectionSource); }
      } drop{engine};
      result = engine.execute(std::string("SELECT * FROM ") + kSelectionSource);
    }

    int area = ds.areaOf(kExportAlias);
    if (area == 0) area = ds.freeArea();
    xb::Cursor& out = ds.adopt(std::make_unique<xb::sql::ResultCursor>(result, false), kExportAlias, area);
    out.goTop();
  } catch (const xb::Error& e) {
    xb::logMessage("dataexcel: the selection of '" + xb::alltrim(ctablealias) + "' failed: " + e.text());
    closeExport();
    return false;
  } catch (const std::exception& e) {
    xb::logMessage("dataexcel: the selection of '" + xb::alltrim(ctablealias) + "' failed: " + e.what());
    closeExport();
    return false;
  }
  return ds.used(kExportAlias);
}

bool dataexcel::forceName(const char* ext, const char* title) {
  std::string name = xb::alltrim(cmenosub);
  if (name.empty()) {
    showMessage(xb::errorText(xb::err::InvalidPath), xb::mb::IconStop, title);
    return false;
  }
  cmenosub = xb::os::forceExt(name, ext);
  return true;
}

// ---- formats ----

void dataexcel::doexport() {
  std::string kind = upperAscii(xb::alltrim(ctypexportu));
  if (kind == "XLS") {
    if (lopenexcel) exp_excel();
    else exp_xls();
  } else if (kind == "XML") {
    exp_xml();
  } else if (kind == "DBF") {
    exp_dbf();
  } else if (kind == "CSV") {
    exp_csv();
  }
  closeExport();
}

void dataexcel::exp_xls() {
  lzapisane = false;
  if (!pripravcursor() || !forceName("xls", kTitleXls)) return;
  try {
    xb::TransferOptions o;
    o.type = xb::FileType::Xl5;
    xb::copyTo(xb::session().need(kExportAlias), cmenosub, o);
  } catch (const xb::Error& e) {
    showMessage(e.text(), xb::mb::IconStop, kTitleXls);
    return;
  }
  lzapisane = true;
  showMessage(kDone, xb::mb::IconQuestion, kTitleXls);
}

bool dataexcel::exp_excel() {
  if (!pripravcursor()) return true;
  excelchyba = false;
  // No spreadsheet application can be driven on this platform: the
  // worksheet object never comes, so the file is written directly.
  suiteMessage(std::string("Nepodarilo sa vytvoriť tabuľku MS Excel... ") + "\r" +
                   "Export prebehne bez zobrazenia prostredia MS Excel.",
               xb::mb::IconInformation, kTitleXls);
  exp_xls();
  return !excelchyba;
}

void dataexcel::chyba() {
  showMessage(std::string("Chyba vytvorenia objektu MS Excel. MS Excel sa nedá na tomto počítači spustiť.") + "\r" +
                  "Tvorbu dokumentu spustite bez zaškrtnutia poľa 'Zobrazovať vytvorenie listu'",
              xb::mb::IconQuestion, "Prevod do MS Excel");
  excelchyba = true;
}

void dataexcel::exp_xml() {
  if (!pripravcursor() || !forceName("xml", kTitleXml)) return;
  try {
    writeReplacing(xb::os::resolve(cmenosub), xmlDocument(xb::session().need(kExportAlias)));
  } catch (const xb::Error& e) {
    showMessage(e.text(), xb::mb::IconStop, kTitleXml);
    return;
  }
  showMessage(kDone, xb::mb::IconQuestion, kTitleXml);
}

void dataexcel::exp_dbf() {
  if (!pripravcursor() || !forceName("dbf", kTitleDbf)) return;
  try {
    xb::TransferOptions o;
    o.type = xb::FileType::FoxPlus;
    xb::copyTo(xb::session().need(kExportAlias), cmenosub, o);
  } catch (const xb::Error& e) {
    showMessage(e.text(), xb::mb::IconStop, kTitleDbf);
    return;
  }
  showMessage(kDone, xb::mb::IconQuestion, kTitleDbf);
}

void dataexcel::exp_csv() { writeCsv(CsvForm::Trimmed); }
void dataexcel::exp_csvsimple() { writeCsv(CsvForm::Plain); }

void dataexcel::writeCsv(CsvForm form) {
  if (!pripravcursor() || !forceName("csv", kTitleCsv)) return;
  bool plain = form == CsvForm::Plain;
  try {
    xb::Cursor& c = xb::session().need(kExportAlias);
    int n = c.fieldCount();
    std::string text;
    bool first = true;
    for (c.goTop(); !c.eof(); c.skip(1)) {
      if (!first) text += "\r\n";
      first = false;
      for (int i = 0; i < n; ++i) {
        if (i) text += ';';
        text += csvValue(c.get(i), plain);
      }
    }
    bool utf8 = !plain && upperAscii(xb::alltrim(ccode)) == "UTF8";
    std::string bytes = utf8 ? xb::alltrim(text) : xb::fromUtf8(text, 1250);
    writeReplacing(xb::os::resolve(cmenosub), bytes);
  } catch (const xb::Error& e) {
    showMessage(e.text(), xb::mb::IconStop, kTitleCsv);
    return;
  }
  showMessage(kDone, xb::mb::IconQuestion, kTitleCsv);
}

// ---- import ----

bool dataexcel::vytvimpcursor() {
  std::string alias = xb::alltrim(ccursorimp);
  try {
    std::vector<std::string> names = nameList(cpolia, "cpolia");
    if (names.empty() || alias.empty()) return false;
    std::vector<xb::FieldDef> defs;
    for (const std::string& n : names) defs.push_back(xb::dbf::field(upperAscii(n), 'C', kImportWidth));
    xb::session().createCursor(alias, defs);
  } catch (const xb::Error& e) {
    xb::logMessage("dataexcel: the import cursor '" + alias + "' cannot be created: " + e.text());
    return false;
  }
  return xb::session().used(alias);
}

void dataexcel::imp_xls() {
  if (!vytvimpcursor() || !forceName("xls", kTitleImport)) return;
  try {
    xb::TransferOptions o;
    o.type = xb::FileType::Xl5;
    xb::appendFrom(xb::session().need(xb::alltrim(ccursorimp)), cmenosub, o);
  } catch (const xb::Error& e) {
    showMessage(e.text(), xb::mb::IconStop, kTitleImport);
    return;
  }
  showMessage("Import bol uskutočnený...", xb::mb::IconQuestion, kTitleImport);
}

// ---- the desktop opener ----

void setDesktopLauncher(DesktopLauncher launcher) { xb::rt().ext<LauncherSlot>().launcher = std::move(launcher); }

int launchDesktop(const std::vector<std::string>& argv, const std::string& folder) {
  if (argv.empty()) return kFileNotFound;
  auto& slot = xb::rt().ext<LauncherSlot>();
  std::erase_if(slot.running, [](const auto& c) { return !c->running(); });
  xb::os::RunOptions o;
  o.folder = folder;
  auto child = std::make_unique<xb::os::ChildProcess>();
  if (!child->start(argv, o)) return kNoAssociation;  // no handler installed
  // A handler that hands the document on ends at once; one that keeps the
  // document open itself is left running and counts as started.
  if (!child->wait(5000)) {
    slot.running.push_back(std::move(child));
    return kStarted;
  }
  const xb::os::RunResult& r = child->result();
  if (r.timedOut) return kDdeTimeout;
  switch (r.exitCode) {
    case 0: return kStarted;
    case 2: return kFileNotFound;
    case 3:
    case 127: return kNoAssociation;  // no handler for the document, or no program to start
    case 5: return kAccessDenied;
    default: return kDdeFail;
  }
}

int dataexcel::runexcel(const std::string& operation, const std::string& folder) {
  std::string name = xb::alltrim(cmenosub);
  if (name.empty()) return kFileNotFound;
  std::string path, dir;
  try {
    path = xb::os::resolve(name);
    if (!xb::alltrim(folder).empty()) dir = xb::os::resolve(xb::alltrim(folder));
  } catch (const xb::Error&) {
    return kPathNotFound;
  }
  std::error_code ec;
  if (!fs::exists(path, ec)) return kFileNotFound;
  if (!dir.empty() && !fs::is_directory(dir, ec)) return kPathNotFound;
  std::string verb = lowerAscii(xb::alltrim(operation));
  // The desktop knows only how to open a document.
  if (!verb.empty() && verb != "open") return kNoAssociation;
  auto& slot = xb::rt().ext<LauncherSlot>();
  std::vector<std::string> argv{"xdg-open", path};
  return slot.launcher ? slot.launcher(argv, dir) : launchDesktop(argv, dir);
}

XB_DEFINE_CLASS(dataexcel, xb::Object, b) {
  b.prop("ctablealias", &dataexcel::ctablealias)
      .prop("cmenosub", &dataexcel::cmenosub)
      .prop("cpolia", &dataexcel::cpolia)
      .prop("chlavpolia", &dataexcel::chlavpolia)
      .prop("pfilter", &dataexcel::pfilter)
      .prop("corder", &dataexcel::corder)
      .prop("ctypexportu", &dataexcel::ctypexportu)
      .prop("ccursorimp", &dataexcel::ccursorimp)
      .prop("ccode", &dataexcel::ccode)
      .prop("lopenexcel", &dataexcel::lopenexcel)
      .prop("lzobrazexcel", &dataexcel::lzobrazexcel)
      .prop("excelchyba", &dataexcel::excelchyba)
      .prop("lzapisane", &dataexcel::lzapisane);
  auto none = [](void (dataexcel::*fn)()) {
    return [fn](dataexcel& o, std::vector<Value>&) {
      (o.*fn)();
      return Value::logical(true);
    };
  };
  b.method("export", none(&dataexcel::doexport))
      .method("pripravcursor", &dataexcel::pripravcursor)
      .method("exp_xls", none(&dataexcel::exp_xls))
      .method("exp_excel", &dataexcel::exp_excel)
      .method("chyba", none(&dataexcel::chyba))
      .method("exp_xml", none(&dataexcel::exp_xml))
      .method("exp_dbf", none(&dataexcel::exp_dbf))
      .method("exp_csv", none(&dataexcel::exp_csv))
      .method("exp_csvsimple", none(&dataexcel::exp_csvsimple))
      .method("vytvimpcursor", &dataexcel::vytvimpcursor)
      .method("imp_xls", none(&dataexcel::imp_xls))
      .method("runexcel", [](dataexcel& o, std::vector<Value>& args) {
        std::string op = args.size() > 0 && args[0].isText() ? args[0].str() : std::string("Open");
        std::string dir = args.size() > 1 && args[1].isText() ? args[1].str() : std::string();
        return Value::number(o.runexcel(op, dir));
      });
}

void registerDataExcel() {
  if (!xb::classRegistered("dataexcel")) xb::registerClass<dataexcel>("dataexcel");
}

}  // namespace trav
