#include "xbase/report/definition.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/unique.h"
#include "xbase/value/error.h"

namespace xb::report {

namespace fs = std::filesystem;

namespace {

constexpr int kBadDefinition = 2091;  // objects that do not fit a report's layout

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Col {
  const char* name;
  char type;
  int width;
  int decimals;
};

// The columns in the order of the original definition table.
const std::vector<Col>& columns() {
  static const std::vector<Col> c = {
      {"PLATFORM", 'C', 8, 0},   {"UNIQUEID", 'C', 10, 0},  {"TIMESTAMP", 'N', 10, 0}, {"OBJTYPE", 'N', 2, 0},
      {"OBJCODE", 'N', 3, 0},    {"NAME", 'M', 4, 0},       {"EXPR", 'M', 4, 0},       {"VPOS", 'N', 9, 3},
      {"HPOS", 'N', 9, 3},       {"HEIGHT", 'N', 9, 3},     {"WIDTH", 'N', 9, 3},      {"STYLE", 'M', 4, 0},
      {"PICTURE", 'M', 4, 0},    {"ORDER", 'M', 4, 0},      {"UNIQUE", 'L', 1, 0},     {"COMMENT", 'M', 4, 0},
      {"ENVIRON", 'L', 1, 0},    {"BOXCHAR", 'C', 1, 0},    {"FILLCHAR", 'C', 1, 0},   {"TAG", 'M', 4, 0},
      {"TAG2", 'M', 4, 0},       {"PENRED", 'N', 5, 0},     {"PENGREEN", 'N', 5, 0},   {"PENBLUE", 'N', 5, 0},
      {"FILLRED", 'N', 5, 0},    {"FILLGREEN", 'N', 5, 0},  {"FILLBLUE", 'N', 5, 0},   {"PENSIZE", 'N', 5, 0},
      {"PENPAT", 'N', 5, 0},     {"FILLPAT", 'N', 5, 0},    {"FONTFACE", 'M', 4, 0},   {"FONTSTYLE", 'N', 3, 0},
      {"FONTSIZE", 'N', 3, 0},   {"MODE", 'N', 3, 0},       {"RULER", 'N', 1, 0},      {"RULERLINES", 'N', 1, 0},
      {"GRID", 'L', 1, 0},       {"GRIDV", 'N', 2, 0},      {"GRIDH", 'N', 2, 0},      {"FLOAT", 'L', 1, 0},
      {"STRETCH", 'L', 1, 0},    {"STRETCHTOP", 'L', 1, 0}, {"TOP", 'L', 1, 0},        {"BOTTOM", 'L', 1, 0},
      {"SUPTYPE", 'N', 1, 0},    {"SUPREST", 'N', 1, 0},    {"NOREPEAT", 'L', 1, 0},   {"RESETRPT", 'N', 2, 0},
      {"PAGEBREAK", 'L', 1, 0},  {"COLBREAK", 'L', 1, 0},   {"RESETPAGE", 'L', 1, 0},  {"GENERAL", 'N', 3, 0},
      {"SPACING", 'N', 3, 0},    {"DOUBLE", 'L', 1, 0},     {"SWAPHEADER", 'L', 1, 0}, {"SWAPFOOTER", 'L', 1, 0},
      {"EJECTBEFOR", 'L', 1, 0}, {"EJECTAFTER", 'L', 1, 0}, {"PLAIN", 'L', 1, 0},      {"SUMMARY", 'L', 1, 0},
      {"ADDALIAS", 'L', 1, 0},   {"OFFSET", 'N', 3, 0},     {"TOPMARGIN", 'N', 3, 0},  {"BOTMARGIN", 'N', 3, 0},
      {"TOTALTYPE", 'N', 2, 0},  {"RESETTOTAL", 'N', 2, 0}, {"RESOID", 'N', 3, 0},     {"CURPOS", 'L', 1, 0},
      {"SUPALWAYS", 'L', 1, 0},  {"SUPOVFLOW", 'L', 1, 0},  {"SUPRPCOL", 'N', 1, 0},   {"SUPGROUP", 'N', 2, 0},
      {"SUPVALCHNG", 'L', 1, 0}, {"SUPEXPR", 'M', 4, 0},    {"USER", 'M', 4, 0},
  };
  return c;
}

// A definition opened through a private copy named as the table layer
// expects (.dbf with .fpt), so that definition files keep their own names.
struct Copy {
  fs::path dir;
  std::string table;
  ~Copy() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

std::string findNear(const std::string& path, const std::string& wanted) {
  fs::path p(path);
  fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::error_code ec;
  if (fs::exists(dir / wanted, ec)) return (dir / wanted).string();
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (upper(e.path().filename().string()) == upper(wanted)) return e.path().string();
  }
  return {};
}

// The usage lock of the table engine (flock) on a definition file, held on
// the file the path names when the lock is granted: a rewrite renames new
// files into place while it holds the exclusive lock, so a lock granted on a
// replaced file is let go and taken again on the new one.
class UsageLock {
 public:
  ~UsageLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Shared: waits up to `waitMs` for a rewrite to finish. Exclusive: one try.
  bool take(const std::string& path, bool exclusive, int waitMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        struct stat a {}, b {};
        if (::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
          fd_ = fd;
          return true;
        }
      }
      ::close(fd);
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  int fd_ = -1;
};

void copyForReading(const std::string& path, Copy& c, bool takeLock = true) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw Error(err::FileNotFound, "File '" + path + "' does not exist.");
  UsageLock lock;
  if (takeLock && !lock.take(path, false, 5000)) throw Error(err::FileInUseByAnother, "File " + path + " is in use by another user.");
  c.dir = fs::path(os::tempFolder()) / ("xbrep" + uniqueName());
  fs::create_directories(c.dir, ec);
  if (ec) throw Error(err::FileAccessDenied, "Cannot create a folder in " + os::tempFolder() + ": " + ec.message() + ".");
  c.table = (c.dir / "def.dbf").string();
  fs::copy_file(path, c.table, fs::copy_options::overwrite_existing, ec);
  if (ec) throw Error(err::FileAccessDenied, "Cannot read " + path + ": " + ec.message() + ".");
  std::string memo = findNear(path, fs::path(memoPathFor(path)).filename().string());
  if (!memo.empty()) {
    fs::copy_file(memo, c.dir / "def.fpt", fs::copy_options::overwrite_existing, ec);
    if (ec) throw Error(err::FileAccessDenied, "Cannot read " + memo + ": " + ec.message() + ".");
  }
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// The table layer names the files it opened: the private copy. The user
// knows the definition by its own name, so the copy's names give way to it.
std::string ownNames(std::string text, const Copy& c, const std::string& path) {
  std::string memo = findNear(path, fs::path(memoPathFor(path)).filename().string());
  if (memo.empty()) memo = memoPathFor(path);
  replaceAll(text, (c.dir / "def.fpt").string(), memo);
  replaceAll(text, c.table, path);
  replaceAll(text, c.dir.string(), fs::path(path).parent_path().string());
  replaceAll(text, "def.fpt", fs::path(memo).filename().string());
  replaceAll(text, "def.dbf", fs::path(path).filename().string());
  return text;
}

// Runs `f` on the copy; its errors name the definition's own files.
template <class F>
auto onCopy(const Copy& c, const std::string& path, F f) {
  try {
    return f();
  } catch (const Error& e) {
    throw Error(e.number(), ownNames(e.text(), c, path));
  } catch (const std::exception& e) {
    throw Error(err::NotADatabase, ownNames(e.what(), c, path));
  }
}

std::string damaged(const std::string& path, const std::string& what) {
  return "Report definition " + path + " is damaged: " + what + ".";
}

class RowReader {
 public:
  RowReader(dbf::Table& t, uint32_t recno) : t_(t), rec_(t.read(recno)) {}
  bool has(const char* n) const { return t_.fieldIndex(n) >= 0; }
  std::string text(const char* n) const {
    if (!has(n)) return {};
    Value v = rec_.field(n);
    if (v.isNull() || !(v.isText() || v.kind() == Kind::Binary)) return {};
    return v.str();
  }
  double num(const char* n, double def = 0) const {
    if (!has(n)) return def;
    Value v = rec_.field(n);
    if (v.isNull() || !v.isNumeric()) return def;
    return v.toDouble();
  }
  int integer(const char* n, int def = 0) const { return int(num(n, def)); }
  bool flag(const char* n) const {
    if (!has(n)) return false;
    Value v = rec_.field(n);
    return !v.isNull() && v.kind() == Kind::Logical && v.asBool();
  }
  bool deleted() const { return rec_.deleted(); }

 private:
  dbf::Table& t_;
  dbf::Record rec_;
};

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

Element readElement(const RowReader& r, uint32_t recno) {
  Element e;
  e.recno = recno;
  e.platform = rtrim(r.text("PLATFORM"));
  e.objtype = r.integer("OBJTYPE");
  e.objcode = r.integer("OBJCODE");
  e.name = r.text("NAME");
  e.expr = r.text("EXPR");
  e.style = r.text("STYLE");
  e.picture = r.text("PICTURE");
  e.order = r.text("ORDER");
  e.comment = r.text("COMMENT");
  e.tag = r.text("TAG");
  e.tag2 = r.text("TAG2");
  e.fontface = rtrim(r.text("FONTFACE"));
  e.supexpr = r.text("SUPEXPR");
  e.user = r.text("USER");
  e.vpos = r.num("VPOS");
  e.hpos = r.num("HPOS");
  e.height = r.num("HEIGHT");
  e.width = r.num("WIDTH");
  e.fillchar = rtrim(r.text("FILLCHAR"));
  e.penred = r.integer("PENRED");
  e.pengreen = r.integer("PENGREEN");
  e.penblue = r.integer("PENBLUE");
  e.fillred = r.integer("FILLRED", 255);
  e.fillgreen = r.integer("FILLGREEN", 255);
  e.fillblue = r.integer("FILLBLUE", 255);
  e.pensize = r.integer("PENSIZE");
  e.penpat = r.integer("PENPAT");
  e.fillpat = r.integer("FILLPAT");
  e.fontstyle = r.integer("FONTSTYLE");
  e.fontsize = r.num("FONTSIZE");
  e.mode = r.integer("MODE");
  e.offset = r.integer("OFFSET");
  e.floats = r.flag("FLOAT");
  e.stretch = r.flag("STRETCH");
  e.stretchtop = r.flag("STRETCHTOP");
  e.top = r.flag("TOP");
  e.bottom = r.flag("BOTTOM");
  e.suptype = r.integer("SUPTYPE");
  e.suprest = r.integer("SUPREST");
  e.norepeat = r.flag("NOREPEAT");
  e.resetrpt = r.integer("RESETRPT");
  e.pagebreak = r.flag("PAGEBREAK");
  e.colbreak = r.flag("COLBREAK");
  e.resetpage = r.flag("RESETPAGE");
  e.general = r.integer("GENERAL");
  e.spacing = r.integer("SPACING");
  e.swapheader = r.flag("SWAPHEADER");
  e.swapfooter = r.flag("SWAPFOOTER");
  e.ejectbefor = r.flag("EJECTBEFOR");
  e.ejectafter = r.flag("EJECTAFTER");
  e.plain = r.flag("PLAIN");
  e.summary = r.flag("SUMMARY");
  e.addalias = r.flag("ADDALIAS");
  e.curpos = r.flag("CURPOS");
  e.topmargin = r.integer("TOPMARGIN");
  e.botmargin = r.integer("BOTMARGIN");
  e.totaltype = r.integer("TOTALTYPE");
  e.resettotal = r.integer("RESETTOTAL");
  e.supalways = r.flag("SUPALWAYS");
  e.supovflow = r.flag("SUPOVFLOW");
  e.supvalchng = r.flag("SUPVALCHNG");
  e.suprpcol = r.integer("SUPRPCOL");
  e.supgroup = r.integer("SUPGROUP");
  return e;
}

bool isExtension(const std::string& path, const char* ext) {
  return upper(fs::path(path).extension().string()) == ext;
}

// Places the objects into their bands and pairs the groups; throws for a
// layout the engine cannot run.
void assemble(Definition& d) {
  double top = 0;
  for (Band& b : d.bands) {
    b.designTop = top;
    top += b.height + kBandBar;
  }
  if (!d.band(BandKind::Detail))
    throw Error(kBadDefinition, damaged(d.path, "it has no detail band"));
  int headers = 0, footers = 0;
  for (Band& b : d.bands) {
    if (b.kind == BandKind::GroupHeader) b.group = ++headers;
  }
  // Footers stand in reverse order of their headers: the innermost first.
  for (Band& b : d.bands) {
    if (b.kind == BandKind::GroupFooter) b.group = headers - footers++;
  }
  if (headers != footers)
    throw Error(kBadDefinition, damaged(d.path, std::to_string(headers) + " group headers but " +
                                                   std::to_string(footers) + " group footers"));
  for (size_t i = 0; i < d.elements.size(); ++i) {
    const Element& e = d.elements[i];
    if (e.objtype != objtype::Text && e.objtype != objtype::Line && e.objtype != objtype::Box &&
        e.objtype != objtype::Field && e.objtype != objtype::Picture)
      continue;
    Band* home = nullptr;
    for (Band& b : d.bands) {
      if (e.vpos + 0.5 >= b.designTop && e.vpos < b.designTop + b.height + kBandBar) {
        home = &b;
        break;
      }
    }
    if (!home) {
      throw Error(kBadDefinition, damaged(d.path, "object in row " + std::to_string(e.recno) +
                                                     " lies below the last band"));
    }
    home->items.push_back(i);
  }
}

}  // namespace

double PageSetup::pageWidth() const {
  double w = 8.27, h = 11.69;  // A4
  switch (paperSize) {
    case 1: w = 8.5, h = 11; break;
    case 5: w = 8.5, h = 14; break;
    case 8: w = 11.69, h = 16.54; break;
    case 11: w = 5.83, h = 8.27; break;
    default: break;
  }
  return (orientation == 1 ? h : w) * kUnitsPerInch;
}

double PageSetup::pageHeight() const {
  PageSetup turned = *this;
  turned.orientation = orientation == 1 ? 0 : 1;
  return turned.pageWidth();
}

std::string settingLine(const std::string& text, const std::string& key) {
  std::string found;
  std::istringstream in(text);
  std::string line;
  std::string k = upper(key) + "=";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (upper(line.substr(0, k.size())) == k) found = line.substr(k.size());
  }
  return found;
}

PageSetup parsePageSetup(const std::string& expr) {
  PageSetup p;
  auto number = [&](const char* key, int& out) {
    std::string v = settingLine(expr, key);
    if (v.empty()) return;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (end != v.c_str()) out = int(n);
  };
  p.printer = settingLine(expr, "DEVICE");
  number("PAPERSIZE", p.paperSize);
  number("ORIENTATION", p.orientation);
  number("COPIES", p.copies);
  number("DUPLEX", p.duplex);
  number("COLOR", p.color);
  if (p.copies < 1) p.copies = 1;
  return p;
}

const Band* Definition::band(BandKind k) const {
  for (const Band& b : bands)
    if (b.kind == k) return &b;
  return nullptr;
}

std::vector<const Band*> Definition::groupHeaders() const {
  std::vector<const Band*> out;
  for (const Band& b : bands)
    if (b.kind == BandKind::GroupHeader) out.push_back(&b);
  return out;
}

const Band* Definition::groupFooter(int level) const {
  for (const Band& b : bands)
    if (b.kind == BandKind::GroupFooter && b.group == level) return &b;
  return nullptr;
}

std::string memoPathFor(const std::string& path) {
  fs::path p(path);
  std::string ext = p.extension().string();  // ".FRX"
  if (ext.size() != 4) return path + ".fpt";
  std::string memo = ext.substr(0, 3) + (std::isupper(static_cast<unsigned char>(ext[1])) ? "T" : "t");
  p.replace_extension(memo);
  return p.string();
}

namespace {

Definition readCopy(const Copy& copy, const std::string& path) {
  dbf::Outcome out;
  auto t = dbf::Table::tryOpen(copy.table, dbf::OpenMode::ReadOnly, out);
  if (!t) {
    if (out.error == 41) throw Error(41, damaged(path, "its memo file " + memoPathFor(path) + " is missing or invalid"));
    throw Error(out.error ? out.error : int(err::NotADatabase), damaged(path, out.text));
  }
  for (const char* need : {"OBJTYPE", "OBJCODE", "EXPR", "VPOS", "HPOS", "HEIGHT", "WIDTH"}) {
    if (t->fieldIndex(need) < 0)
      throw Error(err::NotADatabase, damaged(path, std::string("the column ") + need + " is missing"));
  }
  Definition d;
  d.path = path;
  d.label = isExtension(path, ".LBX");
  uint32_t n = t->recordCount();
  bool haveHeader = false;
  try {
    for (uint32_t r = 1; r <= n; ++r) {
      RowReader row(*t, r);
      if (row.deleted()) continue;
      Element e = readElement(row, r);
      // A definition made on several platforms keeps one set of rows per
      // platform; we take the Windows rows when there are any.
      if (!e.platform.empty() && upper(e.platform) != "WINDOWS") continue;
      if (!haveHeader) {
        if (e.objtype != objtype::Header)
          throw Error(err::NotADatabase, damaged(path, "the first row does not describe the report"));
        d.header = std::move(e);
        haveHeader = true;
        continue;
      }
      if (e.objtype == objtype::Band) {
        if (e.objcode < 0 || e.objcode > 10)
          throw Error(kBadDefinition, damaged(path, "band of unknown kind " + std::to_string(e.objcode) +
                                                      " in row " + std::to_string(r)));
        Band b;
        b.kind = BandKind(e.objcode);
        b.height = std::max(0.0, e.height);
        b.expr = e.expr;
        b.newPage = e.pagebreak;
        b.newColumn = e.colbreak;
        b.resetPage = e.resetpage;
        b.reprintHeader = b.kind == BandKind::GroupHeader && e.norepeat;
        d.bands.push_back(b);
      }
      if (e.objtype == objtype::Variable) d.variables.push_back(d.elements.size());
      d.elements.push_back(std::move(e));
    }
  } catch (const Error&) {
    throw;
  } catch (const std::exception& ex) {
    throw Error(err::NotADatabase, damaged(path, ex.what()));
  }
  if (!haveHeader) throw Error(err::NotADatabase, damaged(path, "it has no rows"));
  d.page = parsePageSetup(d.header.expr);
  d.columns = std::max(1, int(d.header.vpos + 0.5));
  d.columnWidth = std::max(0.0, d.header.width);
  d.columnSpacing = std::max(0.0, d.header.height);
  d.leftMargin = std::max(0.0, d.header.hpos);
  d.across = d.label || d.header.curpos;
  assemble(d);
  return d;
}

}  // namespace

Definition read(const std::string& path) {
  Copy copy;
  copyForReading(path, copy);
  return onCopy(copy, path, [&] { return readCopy(copy, path); });
}

void stackBands(Definition& def) {
  double top = 0;
  for (Band& b : def.bands) {
    b.designTop = top;
    top += b.height + kBandBar;
  }
}

namespace {

void putElement(dbf::Record& rec, const Element& e) {
  auto s = [&](const char* n, const std::string& v) { rec.set(n, Value::character(v)); };
  auto m = [&](const char* n, const std::string& v) { rec.set(n, Value::memo(v)); };
  auto d = [&](const char* n, double v) { rec.set(n, Value::number(v)); };
  auto l = [&](const char* n, bool v) { rec.set(n, Value::logical(v)); };
  s("PLATFORM", e.platform);
  s("UNIQUEID", "_" + uniqueName().substr(1, 9));
  d("OBJTYPE", e.objtype);
  d("OBJCODE", e.objcode);
  m("NAME", e.name);
  m("EXPR", e.expr);
  d("VPOS", e.vpos);
  d("HPOS", e.hpos);
  d("HEIGHT", e.height);
  d("WIDTH", e.width);
  m("STYLE", e.style);
  m("PICTURE", e.picture);
  m("ORDER", e.order);
  m("COMMENT", e.comment);
  s("FILLCHAR", e.fillchar);
  m("TAG", e.tag);
  m("TAG2", e.tag2);
  d("PENRED", e.penred);
  d("PENGREEN", e.pengreen);
  d("PENBLUE", e.penblue);
  d("FILLRED", e.fillred);
  d("FILLGREEN", e.fillgreen);
  d("FILLBLUE", e.fillblue);
  d("PENSIZE", e.pensize);
  d("PENPAT", e.penpat);
  d("FILLPAT", e.fillpat);
  m("FONTFACE", e.fontface);
  d("FONTSTYLE", e.fontstyle);
  d("FONTSIZE", e.fontsize);
  d("MODE", e.mode);
  l("FLOAT", e.floats);
  l("STRETCH", e.stretch);
  l("STRETCHTOP", e.stretchtop);
  l("TOP", e.top);
  l("BOTTOM", e.bottom);
  d("SUPTYPE", e.suptype);
  d("SUPREST", e.suprest);
  l("NOREPEAT", e.norepeat);
  d("RESETRPT", e.resetrpt);
  l("PAGEBREAK", e.pagebreak);
  l("COLBREAK", e.colbreak);
  l("RESETPAGE", e.resetpage);
  d("GENERAL", e.general);
  d("SPACING", e.spacing);
  l("SWAPHEADER", e.swapheader);
  l("SWAPFOOTER", e.swapfooter);
  l("EJECTBEFOR", e.ejectbefor);
  l("EJECTAFTER", e.ejectafter);
  l("PLAIN", e.plain);
  l("SUMMARY", e.summary);
  l("ADDALIAS", e.addalias);
  d("OFFSET", e.offset);
  d("TOPMARGIN", e.topmargin);
  d("BOTMARGIN", e.botmargin);
  d("TOTALTYPE", e.totaltype);
  d("RESETTOTAL", e.resettotal);
  l("CURPOS", e.curpos);
  l("SUPALWAYS", e.supalways);
  l("SUPOVFLOW", e.supovflow);
  d("SUPRPCOL", e.suprpcol);
  d("SUPGROUP", e.supgroup);
  l("SUPVALCHNG", e.supvalchng);
  m("SUPEXPR", e.supexpr);
  m("USER", e.user);
}

// Writes rows into a new table beside `path` and renames it (memo first)
// into place.
void writeRows(const std::string& path, const std::vector<const Element*>& rows) {
  fs::path target(path);
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string base = (dir / ("~" + uniqueName())).string();
  std::string tmpTable = base + ".dbf", tmpMemo = base + ".fpt";
  auto cleanup = [&] {
    std::error_code ec;
    fs::remove(tmpTable, ec);
    fs::remove(tmpMemo, ec);
  };
  try {
    dbf::TableDef def;
    def.codepage = 1250;
    for (const Col& c : columns()) def.fields.push_back(dbf::field(c.name, c.type, c.width, c.decimals));
    auto t = dbf::Table::create(tmpTable, def);
    for (const Element* e : rows) {
      dbf::Record rec = t->blank();
      putElement(rec, *e);
      t->append(rec);
    }
    t->close();
  } catch (...) {
    cleanup();
    throw;
  }
  std::string memo = findNear(path, fs::path(memoPathFor(path)).filename().string());
  if (memo.empty()) memo = memoPathFor(path);
  if (::rename(tmpMemo.c_str(), memo.c_str()) != 0 || ::rename(tmpTable.c_str(), path.c_str()) != 0) {
    std::string why = std::strerror(errno);
    cleanup();
    throw Error(err::FileAccessDenied, "Cannot write " + path + ": " + why + ".");
  }
}

}  // namespace

void write(const std::string& path, const Definition& def) {
  std::vector<const Element*> rows;
  Element header = def.header;
  header.objtype = objtype::Header;
  rows.push_back(&header);
  for (const Element& e : def.elements) rows.push_back(&e);
  writeRows(path, rows);
}

namespace {

// Rewrites rows of the definition at `path` in place: the table is copied,
// `edit` changes the copy's rows, and the copy is renamed into place (memo
// first) while the file is held exclusively; another user's open refuses
// the rewrite. Columns `edit` leaves alone keep their bytes.
void rewriteInPlace(const std::string& path, const std::function<void(dbf::Table&)>& edit) {
  UsageLock lock;
  if (!lock.take(path, true, 0)) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw Error(err::FileNotFound, "File '" + path + "' does not exist.");
    throw Error(err::FileInUseByAnother, "File " + path + " is in use by another user.");
  }
  Copy copy;
  copyForReading(path, copy, false);
  onCopy(copy, path, [&] {
    dbf::Outcome out;
    auto t = dbf::Table::tryOpen(copy.table, dbf::OpenMode::Exclusive, out);
    if (!t) throw Error(out.error ? out.error : int(err::NotADatabase), damaged(path, out.text));
    edit(*t);
    t->close();
  });
  // The copy becomes the file: beside the target first, then renamed.
  fs::path target(path);
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string base = (dir / ("~" + uniqueName())).string();
  std::error_code ec;
  fs::copy_file(copy.dir / "def.fpt", base + ".fpt", ec);
  if (!ec) fs::copy_file(copy.table, base + ".dbf", ec);
  std::string memo = findNear(path, fs::path(memoPathFor(path)).filename().string());
  if (memo.empty()) memo = memoPathFor(path);
  if (ec || ::rename((base + ".fpt").c_str(), memo.c_str()) != 0 ||
      ::rename((base + ".dbf").c_str(), path.c_str()) != 0) {
    std::string why = ec ? ec.message() : std::strerror(errno);
    fs::remove(base + ".fpt", ec);
    fs::remove(base + ".dbf", ec);
    throw Error(err::FileAccessDenied, "Cannot write " + path + ": " + why + ".");
  }
}

// Puts into `rec` only the columns in which `after` differs from `before`.
// Returns false when nothing differs. A change to a column the table lacks
// throws.
bool putChanged(dbf::Record& rec, const Element& before, const Element& after, const std::string& path) {
  bool any = false;
  auto put = [&](const char* n, const Value& v) {
    if (rec.fieldIndex(n) < 0)
      throw Error(err::NotADatabase, damaged(path, std::string("the column ") + n + " is missing"));
    rec.set(n, v);
    any = true;
  };
  auto m = [&](const char* n, std::string Element::*f) {
    if (before.*f != after.*f) put(n, Value::memo(after.*f));
  };
  auto d = [&](const char* n, double Element::*f) {
    if (before.*f != after.*f) put(n, Value::number(after.*f));
  };
  auto i = [&](const char* n, int Element::*f) {
    if (before.*f != after.*f) put(n, Value::number(after.*f));
  };
  auto l = [&](const char* n, bool Element::*f) {
    if (before.*f != after.*f) put(n, Value::logical(after.*f));
  };
  if (before.platform != after.platform) put("PLATFORM", Value::character(after.platform));
  if (before.fillchar != after.fillchar) put("FILLCHAR", Value::character(after.fillchar));
  i("OBJTYPE", &Element::objtype);
  i("OBJCODE", &Element::objcode);
  m("NAME", &Element::name);
  m("EXPR", &Element::expr);
  m("STYLE", &Element::style);
  m("PICTURE", &Element::picture);
  m("ORDER", &Element::order);
  m("COMMENT", &Element::comment);
  m("TAG", &Element::tag);
  m("TAG2", &Element::tag2);
  m("FONTFACE", &Element::fontface);
  m("SUPEXPR", &Element::supexpr);
  m("USER", &Element::user);
  d("VPOS", &Element::vpos);
  d("HPOS", &Element::hpos);
  d("HEIGHT", &Element::height);
  d("WIDTH", &Element::width);
  d("FONTSIZE", &Element::fontsize);
  i("PENRED", &Element::penred);
  i("PENGREEN", &Element::pengreen);
  i("PENBLUE", &Element::penblue);
  i("FILLRED", &Element::fillred);
  i("FILLGREEN", &Element::fillgreen);
  i("FILLBLUE", &Element::fillblue);
  i("PENSIZE", &Element::pensize);
  i("PENPAT", &Element::penpat);
  i("FILLPAT", &Element::fillpat);
  i("FONTSTYLE", &Element::fontstyle);
  i("MODE", &Element::mode);
  i("OFFSET", &Element::offset);
  i("SUPTYPE", &Element::suptype);
  i("SUPREST", &Element::suprest);
  i("RESETRPT", &Element::resetrpt);
  i("GENERAL", &Element::general);
  i("SPACING", &Element::spacing);
  i("TOPMARGIN", &Element::topmargin);
  i("BOTMARGIN", &Element::botmargin);
  i("TOTALTYPE", &Element::totaltype);
  i("RESETTOTAL", &Element::resettotal);
  i("SUPRPCOL", &Element::suprpcol);
  i("SUPGROUP", &Element::supgroup);
  l("FLOAT", &Element::floats);
  l("STRETCH", &Element::stretch);
  l("STRETCHTOP", &Element::stretchtop);
  l("TOP", &Element::top);
  l("BOTTOM", &Element::bottom);
  l("NOREPEAT", &Element::norepeat);
  l("PAGEBREAK", &Element::pagebreak);
  l("COLBREAK", &Element::colbreak);
  l("RESETPAGE", &Element::resetpage);
  l("SWAPHEADER", &Element::swapheader);
  l("SWAPFOOTER", &Element::swapfooter);
  l("EJECTBEFOR", &Element::ejectbefor);
  l("EJECTAFTER", &Element::ejectafter);
  l("PLAIN", &Element::plain);
  l("SUMMARY", &Element::summary);
  l("ADDALIAS", &Element::addalias);
  l("CURPOS", &Element::curpos);
  l("SUPALWAYS", &Element::supalways);
  l("SUPOVFLOW", &Element::supovflow);
  l("SUPVALCHNG", &Element::supvalchng);
  return any;
}

}  // namespace

void writeHeaderSettings(const std::string& path, const std::string& expr, const std::string& tag,
                         const std::string& tag2, const std::string& user) {
  // Every row is kept as it is stored, also rows of other platforms.
  rewriteInPlace(path, [&](dbf::Table& t) {
    // A definition without the device columns (TAG, TAG2) reads them as
    // empty; its settings live in EXPR alone.
    if (t.fieldIndex("OBJTYPE") < 0 || t.fieldIndex("EXPR") < 0 || t.fieldIndex("USER") < 0)
      throw Error(err::NotADatabase, damaged(path, "the header's settings columns are missing"));
    uint32_t n = t.recordCount();
    uint32_t headerRow = 0;
    for (uint32_t r = 1; r <= n && !headerRow; ++r) {
      dbf::Record rec = t.read(r);
      if (rec.deleted()) continue;
      Value ot = rec.field("OBJTYPE");
      if (ot.isNumeric() && int(ot.toDouble()) == objtype::Header) headerRow = r;
    }
    if (!headerRow) throw Error(err::NotADatabase, damaged(path, "the first row does not describe the report"));
    dbf::Record rec = t.read(headerRow);
    rec.set("EXPR", Value::memo(expr));
    if (t.fieldIndex("TAG") >= 0) rec.set("TAG", Value::memo(tag));
    if (t.fieldIndex("TAG2") >= 0) rec.set("TAG2", Value::memo(tag2));
    rec.set("USER", Value::memo(user));
    t.write(rec);
  });
}

int editRows(const std::string& path, const std::function<void(Element& row)>& edit) {
  int changed = 0;
  rewriteInPlace(path, [&](dbf::Table& t) {
    for (const char* need : {"OBJTYPE", "OBJCODE", "EXPR", "VPOS", "HPOS", "HEIGHT", "WIDTH"}) {
      if (t.fieldIndex(need) < 0)
        throw Error(err::NotADatabase, damaged(path, std::string("the column ") + need + " is missing"));
    }
    uint32_t n = t.recordCount();
    bool haveHeader = false;
    for (uint32_t r = 1; r <= n; ++r) {
      Element before;
      {
        RowReader row(t, r);
        if (row.deleted()) continue;
        before = readElement(row, r);
      }
      if (!before.platform.empty() && upper(before.platform) != "WINDOWS") continue;
      if (!haveHeader && before.objtype != objtype::Header)
        throw Error(err::NotADatabase, damaged(path, "the first row does not describe the report"));
      haveHeader = true;
      Element after = before;
      edit(after);
      after.recno = before.recno;
      dbf::Record rec = t.read(r);
      if (putChanged(rec, before, after, path)) {
        t.write(rec);
        ++changed;
      }
    }
    if (!haveHeader) throw Error(err::NotADatabase, damaged(path, "it has no rows"));
  });
  return changed;
}

}  // namespace xb::report
