#include "xbase/dbc/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/index.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace xb::dbc {

namespace {

// Field positions of the container table.
enum Col { ObjectId, ParentId, ObjectType, ObjectName, Property, Code, RiInfo, User };
constexpr const char* kColNames[] = {"OBJECTID", "PARENTID", "OBJECTTYPE", "OBJECTNAME", "PROPERTY", "CODE", "RIINFO", "USER"};
constexpr int kBacklinkSize = 263;
constexpr int kDatabaseVersion = 10;

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}
bool same(std::string_view a, std::string_view b) { return lower(a) == lower(b); }
std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// Names of tables, views and fields: a letter or underscore, then letters,
// digits or underscores (bytes above ASCII count as letters).
void checkName(std::string_view n, const char* what, size_t maxLen) {
  bool ok = !n.empty() && n.size() <= maxLen && !std::isdigit(static_cast<unsigned char>(n[0]));
  for (char c : n) {
    auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || u >= 0x80)) ok = false;
  }
  if (!ok) throw Error(xb::err::FunctionArgument, std::string(what) + " name \"" + std::string(n) + "\" is invalid.");
}

// The DBF name of a long field name: its first 10 characters, upper case.
std::string shortName(std::string_view longName) { return upper(longName.substr(0, 10)); }

// `target` relative to the folder `fromDir`, with the engine's separators.
std::string relativeDos(const std::string& target, const std::string& fromDir) {
  std::string r = fs::path(target).lexically_relative(fs::path(fromDir)).string();
  if (r.empty()) r = fs::path(target).filename().string();
  std::replace(r.begin(), r.end(), '/', '\\');
  return r;
}

std::string folderOf(const std::string& p) { return fs::path(p).parent_path().string(); }

std::string withDefaultExt(std::string p, const char* ext) {
  if (fs::path(p).extension().empty()) p += ext;
  return p;
}

// Reads the backlink bytes of a 0x30-0x32 table without opening it as a table.
std::string readBacklink(const std::string& dbfPath) {
  std::ifstream f(dbfPath, std::ios::binary);
  if (!f) throw Error::of(xb::err::FileNotFound);
  unsigned char h[32];
  if (!f.read(reinterpret_cast<char*>(h), 32)) throw Error::of(xb::err::NotADatabase);
  if (h[0] != 0x30 && h[0] != 0x31 && h[0] != 0x32) return {};
  int hl = h[8] | h[9] << 8;
  if (hl < 32 + 1 + kBacklinkSize) return {};
  std::string b(kBacklinkSize, '\0');
  f.seekg(hl - kBacklinkSize);
  if (!f.read(b.data(), kBacklinkSize)) return {};
  return b.substr(0, b.find('\0'));
}

// Writes a backlink into a 0x30-0x32 table that `t` holds open exclusive.
void writeBacklink(dbf::Table& t, const std::string& link) {
  const dbf::Header& h = t.header();
  if (h.version != dbf::version::Vfp && h.version != dbf::version::VfpAutoinc && h.version != dbf::version::VfpVarchar)
    throw Error(xb::err::FunctionArgument, "Table " + t.path() + " has no backlink area (a 0x30-0x32 layout is needed to belong to a database).");
  if (link.size() > size_t(kBacklinkSize)) throw Error::of(xb::err::InvalidPath);
  std::string bytes(kBacklinkSize, '\0');
  std::memcpy(bytes.data(), link.data(), link.size());
  int fd = ::open(t.path().c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw Error::of(xb::err::FileAccessDenied);
  ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), h.headerLength - kBacklinkSize);
  bool ok = n == ssize_t(bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) throw Error(xb::err::FileAccessDenied, "Cannot write the header of " + t.path() + ".");
}

void removeTableFiles(const std::string& dbfPath) {
  std::error_code ec;
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
    fs::path p(dbfPath);
    p.replace_extension(ext);
    fs::remove(p, ec);
    p.replace_extension(upper(ext));
    fs::remove(p, ec);
  }
  fs::remove(dbfPath, ec);
}

std::string dataType(const dbf::FieldDef& f) {
  std::string t(1, f.type);
  switch (f.type) {
    case 'C': case 'V': case 'Q':
      return t + "(" + std::to_string(f.width) + ")";
    case 'N': case 'F':
      return t + "(" + std::to_string(f.width) + (f.decimals ? "," + std::to_string(f.decimals) : "") + ")";
    case 'B':
      return f.decimals ? t + "(" + std::to_string(f.decimals) + ")" : t;
    default:
      return t;
  }
}

// "?name" parameters of SQL text, outside quoted strings, in order of first use.
std::vector<std::string> sqlParameters(std::string_view sql) {
  std::vector<std::string> out;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c != '?') continue;
    size_t j = i + 1;
    while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_' || sql[j] == '.')) ++j;
    if (j == i + 1) continue;
    std::string name(sql.substr(i + 1, j - i - 1));
    if (std::none_of(out.begin(), out.end(), [&](const std::string& n) { return same(n, name); })) out.push_back(name);
    i = j - 1;
  }
  return out;
}

// DBSETPROP cannot write these: the container's own commands keep them.
bool readOnlyProperty(int id) {
  return id == prop::Path || id == prop::Class || id == prop::Version || id == prop::PrimaryKey || id == prop::SQL ||
         id == prop::RelatedChild || id == prop::RelatedTable || id == prop::RelatedTag || id == prop::SourceType;
}

}  // namespace

struct Database::Impl {
  std::unique_ptr<dbf::Table> t;
  std::vector<ContainerObject> rows;  // live rows in record order
  bool shared = false;

  int cp() const { return t->codepage() ? t->codepage() : 1250; }

  void load() {
    rows.clear();
    uint32_t n = t->recordCount();
    dbf::Record r;
    for (uint32_t i = 1; i <= n; ++i) {
      if (!t->tryRead(i, r)) break;
      if (r.deleted()) continue;
      ContainerObject o;
      o.recno = i;
      o.id = int32_t(r.field(ObjectId).asInt());
      o.parent = int32_t(r.field(ParentId).asInt());
      o.type = rtrim(r.field(ObjectType).str());
      o.name = rtrim(r.field(ObjectName).str());
      o.props = Properties::decode(r.field(Property).str());
      o.code = r.field(Code).str();
      o.riinfo = rtrim(r.field(RiInfo).str());
      rows.push_back(std::move(o));
    }
  }
  // Shared opens read the rows again unless the files are provably unchanged:
  // same size and modification time, and that time well before the last read
  // (a later write then cannot share its timestamp).
  struct Stamp {
    int64_t dbcTime = 0, dbcSize = -1, dctTime = 0, dctSize = -1;
    bool operator==(const Stamp&) const = default;
  };
  Stamp stamp;
  int64_t loadedAt = 0;
  std::string memoPath;

  static int64_t fileTime(const std::string& p, int64_t& size) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
      size = -1;
      return 0;
    }
    size = int64_t(st.st_size);
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  static int64_t nowNs() {
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  Stamp currentStamp() const {
    Stamp s;
    s.dbcTime = fileTime(t->path(), s.dbcSize);
    if (!memoPath.empty()) s.dctTime = fileTime(memoPath, s.dctSize);
    return s;
  }
  void loadStamped() {
    Stamp before = currentStamp();
    loadedAt = nowNs();
    load();
    stamp = before;
  }
  void refresh() {
    if (!shared) return;
    Stamp now = currentStamp();
    constexpr int64_t kMargin = 1000000000;  // 1 s, above any timestamp granularity
    bool quiet = now == stamp && loadedAt - std::max(now.dbcTime, now.dctTime) > kMargin;
    if (!quiet) loadStamped();
  }

  // Holds the container's file lock (shared opens) while a change is made,
  // with the other users' rows read first.
  class Change {
   public:
    explicit Change(Impl& im) : im_(im) {
      if (im_.shared) {
        if (!im_.t->flock()) throw Error::of(xb::err::FileInUseByAnother);
        locked_ = true;
        im_.load();
      }
    }
    ~Change() {
      try {
        im_.t->flush();
      } catch (...) {
      }
      if (locked_) im_.t->unlockAll();
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

   private:
    Impl& im_;
    bool locked_ = false;
  };

  void fill(dbf::Record& r, const ContainerObject& o) {
    r.set(ObjectId, Value::integer(o.id));
    r.set(ParentId, Value::integer(o.parent));
    r.set(ObjectType, Value::character(o.type));
    r.set(ObjectName, Value::character(o.name));
    r.set(Property, Value::binary(o.props.encode(), 'M'));
    r.set(Code, Value::binary(o.code, 'M'));
    r.set(RiInfo, Value::character(o.riinfo));
  }

  // Appends a row; the object id is its record number, as the engine numbers them.
  int32_t append(ContainerObject o) {
    o.id = int32_t(t->recordCount() + 1);
    dbf::Record r = t->blank();
    fill(r, o);
    o.recno = t->append(r);
    if (o.recno != uint32_t(o.id)) {
      o.id = int32_t(o.recno);
      r = t->read(o.recno);
      r.set(ObjectId, Value::integer(o.id));
      t->write(r);
    }
    rows.push_back(o);
    return o.id;
  }
  void update(const ContainerObject& o) {
    dbf::Record r = t->read(o.recno);
    fill(r, o);
    t->write(r);
    for (auto& row : rows)
      if (row.recno == o.recno) row = o;
  }
  void remove(int32_t id) {
    // The object and everything under it.
    std::vector<int32_t> ids{id};
    for (size_t i = 0; i < ids.size(); ++i)
      for (const auto& o : rows)
        if (o.parent == ids[i] && o.id != ids[i]) ids.push_back(o.id);
    for (auto it = rows.begin(); it != rows.end();) {
      if (std::find(ids.begin(), ids.end(), it->id) != ids.end()) {
        t->setDeleted(it->recno, true);
        it = rows.erase(it);
      } else {
        ++it;
      }
    }
  }

  ContainerObject* top(std::string_view type, std::string_view name) {
    for (auto& o : rows)
      if (o.parent == 1 && same(o.type, type) && same(o.name, name)) return &o;
    return nullptr;
  }
  ContainerObject& need(std::string_view type, std::string_view name) {
    ContainerObject* o = top(type, name);
    if (!o) throw Error(err::ObjectNotFound, "Cannot find object " + std::string(name) + " in the database.");
    return *o;
  }
  std::vector<ContainerObject*> children(int32_t id, std::string_view type) {
    std::vector<ContainerObject*> out;
    for (auto& o : rows)
      if (o.parent == id && o.id != id && same(o.type, type)) out.push_back(&o);
    std::sort(out.begin(), out.end(), [](ContainerObject* a, ContainerObject* b) { return a->id < b->id; });
    return out;
  }
  ContainerObject* database(std::string_view name) {
    for (auto& o : rows)
      if (o.parent == 1 && same(o.type, "Database") && same(o.name, name)) return &o;
    return nullptr;
  }

  std::string text(std::string_view utf8) const { return fromUtf8(utf8, cp()); }
  std::string utf8(std::string_view bytes) const { return toUtf8(bytes, cp()); }
};

Database::Database() : im_(std::make_unique<Impl>()) {}
Database::~Database() {
  try {
    close();
  } catch (...) {
  }
}

void Database::close() {
  if (im_->t) im_->t->close();
  im_->t.reset();
  im_->rows.clear();
}

std::string Database::name() const { return upper(fs::path(path_).stem().string()); }
bool Database::exclusive() const { return im_->t && im_->t->mode() == dbf::OpenMode::Exclusive; }
int Database::codepage() const { return im_->cp(); }

static void requireOpen(const std::unique_ptr<dbf::Table>& t) {
  if (!t) throw Error(err::NoDatabase, "No database is open or set as the current database.");
}

std::unique_ptr<Database> Database::create(const std::string& pathIn) {
  cdx::registerStructuralIndexes();
  std::string path = os::resolve(withDefaultExt(pathIn, ".dbc"));
  if (fs::exists(path)) throw Error(xb::err::FileExists, "File " + path + " already exists.");
  fs::path dcx(path), dct(path);
  bool up = std::isupper(static_cast<unsigned char>(fs::path(path).extension().string().back()));
  dcx.replace_extension(up ? ".DCX" : ".dcx");
  dct.replace_extension(up ? ".DCT" : ".dct");
  auto cleanup = [&] {
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(dcx, ec);
    fs::remove(dct, ec);
  };
  dbf::TableDef def;
  def.version = dbf::version::Vfp;
  def.codepage = 1250;
  def.container = true;
  def.structuralIndex = true;
  def.memoBlockSize = 64;
  def.fields = {dbf::field("OBJECTID", 'I'), dbf::field("PARENTID", 'I'), dbf::field("OBJECTTYPE", 'C', 10),
                dbf::field("OBJECTNAME", 'C', 128), dbf::field("PROPERTY", 'M'), dbf::field("CODE", 'M'),
                dbf::field("RIINFO", 'C', 6), dbf::field("USER", 'M')};
  def.fields[Property].binary = true;
  def.fields[Code].binary = true;
  std::unique_ptr<Database> db(new Database());
  db->path_ = path;
  try {
    dbf::Outcome out;
    db->im_->t = dbf::Table::tryCreate(path, def, out, false);
    if (!db->im_->t) throw Error(out.error, out.text);
    dbf::Table& t = *db->im_->t;
    {
      auto index = cdx::Index::create(dcx.string(), cdx::fieldsOf(t), t.codepage(), true);
      cdx::IndexOn byName;
      byName.tag = "OBJECTNAME";
      byName.expr = "STR(parentid)+objecttype+LOWER(objectname)";
      byName.forExpr = "!DELETED()";
      index->indexOn(byName, cdx::recordsOf(t));
      cdx::IndexOn byType;
      byType.tag = "OBJECTTYPE";
      byType.expr = "STR(parentid)+objecttype";
      byType.forExpr = "!DELETED()";
      index->indexOn(byType, cdx::recordsOf(t));
      index->flush();
    }
    t.setIndexHook(cdx::StructuralIndex::open(t, dcx.string()));
    Impl& im = *db->im_;
    im.shared = false;
    ContainerObject dbRow;
    dbRow.parent = 1;
    dbRow.type = "Database";
    dbRow.name = "Database";
    dbRow.props.set(prop::Version, PropValue::num(kDatabaseVersion, 4));
    im.append(dbRow);
    for (const char* n : {"TransactionLog", "StoredProceduresSource", "StoredProceduresObject", "StoredProceduresDependencies"}) {
      ContainerObject o;
      o.parent = 1;
      o.type = "Database";
      o.name = n;
      im.append(o);
    }
    t.flush();
  } catch (...) {
    db->close();
    cleanup();
    throw;
  }
  return db;
}

std::unique_ptr<Database> Database::open(const std::string& pathIn, bool exclusive) {
  cdx::registerStructuralIndexes();
  std::string path = os::resolve(withDefaultExt(pathIn, ".dbc"));
  dbf::Outcome out;
  auto t = dbf::Table::tryOpen(path, exclusive ? dbf::OpenMode::Exclusive : dbf::OpenMode::Shared, out);
  if (!t) throw Error(out.error, out.text);
  bool ok = (t->header().flags & 0x04) && t->fieldCount() == 8;
  for (int i = 0; ok && i < 8; ++i) ok = t->fields()[size_t(i)].name == kColNames[i];
  if (!ok) throw Error(xb::err::NotADatabase, "File " + path + " is not a database.");
  std::unique_ptr<Database> db(new Database());
  db->path_ = path;
  db->im_->t = std::move(t);
  db->im_->shared = !exclusive;
  db->im_->memoPath = db->im_->t->memoPath();
  db->im_->loadStamped();
  return db;
}

std::vector<ContainerObject> Database::objects() {
  requireOpen(im_->t);
  im_->refresh();
  return im_->rows;
}

std::optional<ContainerObject> Database::find(std::string_view type, std::string_view name) {
  requireOpen(im_->t);
  im_->refresh();
  if (ContainerObject* o = im_->top(type, name)) return *o;
  return std::nullopt;
}

std::string Database::createTable(const TableSpec& spec) {
  requireOpen(im_->t);
  Impl& im = *im_;
  checkName(spec.name, "Table", 128);
  if (spec.fields.empty()) throw Error(xb::err::FunctionArgument, "A table needs at least one field.");
  std::set<std::string> shorts, longs;
  for (const auto& f : spec.fields) {
    checkName(f.name, "Field", 128);
    if (!longs.insert(lower(f.name)).second || !shorts.insert(shortName(f.name)).second)
      throw Error(xb::err::FunctionArgument, "Field name " + f.name + " is a duplicate.");
  }
  Impl::Change change(im);
  if (im.top("Table", spec.name) || im.top("View", spec.name))
    throw Error(xb::err::FileExists, "Table or view " + spec.name + " already exists in the database.");
  std::string file = spec.file.empty() ? folderOf(path_) + "/" + lower(spec.name) + ".dbf" : os::resolve(withDefaultExt(spec.file, ".dbf"));
  dbf::TableDef def;
  def.version = dbf::version::Vfp;
  def.codepage = spec.codepage;
  def.backlink = relativeDos(path_, folderOf(file));
  // The header names the structural index from the start, before its tags exist.
  def.structuralIndex = !spec.keys.empty();
  for (const auto& f : spec.fields) {
    dbf::FieldDef d = dbf::field(shortName(f.name), f.type, f.width, f.decimals, f.nullable);
    d.binary = f.binary;
    d.autoinc = f.type == 'I' && f.autoinc;
    def.fields.push_back(d);
  }
  dbf::Outcome out;
  auto t = dbf::Table::tryCreate(file, def, out, false);
  if (!t) throw Error(out.error, out.text);
  try {
    for (const auto& k : spec.keys) {
      cdx::IndexOn on;
      on.tag = upper(k.tag);
      on.expr = k.expr;
      on.forExpr = k.forExpr;
      on.candidate = true;
      cdx::StructuralIndex::ensure(*t).indexOn(on);
    }
    t->close();
    t.reset();

    ContainerObject tab;
    tab.parent = 1;
    tab.type = "Table";
    tab.name = lower(spec.name);
    tab.props.set(prop::Path, PropValue::text(im.text(relativeDos(file, folderOf(path_)))));
    for (const auto& k : spec.keys)
      if (k.primary) tab.props.set(prop::PrimaryKey, PropValue::text(im.text(upper(k.tag))));
    if (!spec.comment.empty()) tab.props.set(prop::Comment, PropValue::text(im.text(spec.comment)));
    if (!spec.ruleExpression.empty()) tab.props.set(prop::RuleExpression, PropValue::text(im.text(spec.ruleExpression)));
    if (!spec.ruleText.empty()) tab.props.set(prop::RuleText, PropValue::text(im.text(spec.ruleText)));
    int32_t id = im.append(tab);
    for (const auto& f : spec.fields) {
      ContainerObject o;
      o.parent = id;
      o.type = "Field";
      o.name = lower(f.name);
      auto put = [&](int pid, const std::string& v) {
        if (!v.empty()) o.props.set(pid, PropValue::text(im.text(v)));
      };
      put(prop::Caption, f.caption);
      put(prop::Comment, f.comment);
      put(prop::DefaultValue, f.defaultValue);
      put(prop::RuleExpression, f.ruleExpression);
      put(prop::RuleText, f.ruleText);
      put(prop::Format, f.format);
      put(prop::InputMask, f.inputMask);
      im.append(o);
    }
    for (const auto& k : spec.keys) {
      ContainerObject o;
      o.parent = id;
      o.type = "Index";
      o.name = lower(k.tag);
      o.props.set(prop::IsUnique, PropValue::boolean(false));
      im.append(o);
    }
  } catch (...) {
    if (t) t->close();
    t.reset();
    if (ContainerObject* o = im.top("Table", spec.name)) im.remove(o->id);
    removeTableFiles(file);
    throw;
  }
  return file;
}

void Database::addTable(const std::string& dbfPathIn, const std::string& nameIn, const std::vector<std::string>& longNames) {
  requireOpen(im_->t);
  Impl& im = *im_;
  std::string file = os::resolve(withDefaultExt(dbfPathIn, ".dbf"));
  std::string name = nameIn.empty() ? lower(fs::path(file).stem().string()) : lower(nameIn);
  checkName(name, "Table", 128);
  dbf::Outcome out;
  auto t = dbf::Table::tryOpen(file, dbf::OpenMode::Exclusive, out);
  if (!t) throw Error(out.error, out.text);
  if (!t->header().backlink.empty())
    throw Error(err::InOtherDatabase, "Table " + file + " is part of a database.");
  if (!longNames.empty() && longNames.size() != size_t(t->fieldCount()))
    throw Error(xb::err::FunctionArgument, "Long names are given for " + std::to_string(longNames.size()) + " of " +
                                               std::to_string(t->fieldCount()) + " fields.");
  std::vector<std::string> names;
  for (int i = 0; i < t->fieldCount(); ++i) {
    const std::string& dbfName = t->fields()[size_t(i)].name;
    std::string n = longNames.empty() ? lower(dbfName) : lower(longNames[size_t(i)]);
    checkName(n, "Field", 128);
    if (shortName(n) != dbfName)
      throw Error(xb::err::FunctionArgument, "Long name " + n + " does not begin with the field's name " + dbfName + ".");
    names.push_back(n);
  }
  Impl::Change change(im);
  if (im.top("Table", name) || im.top("View", name))
    throw Error(xb::err::FileExists, "Table or view " + name + " already exists in the database.");
  ContainerObject tab;
  tab.parent = 1;
  tab.type = "Table";
  tab.name = name;
  tab.props.set(prop::Path, PropValue::text(im.text(relativeDos(file, folderOf(path_)))));
  int32_t id = im.append(tab);
  try {
    for (const auto& n : names) {
      ContainerObject o;
      o.parent = id;
      o.type = "Field";
      o.name = n;
      im.append(o);
    }
    writeBacklink(*t, relativeDos(path_, folderOf(file)));
  } catch (...) {
    im.remove(id);
    throw;
  }
  t->close();
}

void Database::removeTable(std::string_view name, bool deleteFiles) {
  requireOpen(im_->t);
  Impl& im = *im_;
  Impl::Change change(im);
  ContainerObject& tab = im.need("Table", name);
  std::string file = os::resolve(folderOf(path_) + "/" + im.utf8(tab.props.text(prop::Path)));
  std::unique_ptr<dbf::Table> t;
  if (fs::exists(file)) {
    dbf::Outcome out;
    t = dbf::Table::tryOpen(file, dbf::OpenMode::Exclusive, out);
    if (!t) throw Error(out.error, out.text);
  }
  // Relations of other tables that name this one as their parent go with it.
  std::vector<int32_t> gone;
  for (auto& o : im.rows)
    if (same(o.type, "Relation") && same(im.utf8(o.props.text(prop::RelatedTable)), tab.name)) gone.push_back(o.id);
  for (int32_t id : gone) im.remove(id);
  im.remove(im.need("Table", name).id);
  if (t) {
    if (deleteFiles) {
      t->close();
      removeTableFiles(file);
    } else {
      writeBacklink(*t, {});
      t->close();
    }
  }
}

std::string Database::tablePath(std::string_view name) {
  requireOpen(im_->t);
  im_->refresh();
  ContainerObject& tab = im_->need("Table", name);
  return os::resolve(folderOf(path_) + "/" + im_->utf8(tab.props.text(prop::Path)));
}

std::vector<FieldName> Database::fieldNames(std::string_view table) {
  requireOpen(im_->t);
  im_->refresh();
  ContainerObject& tab = im_->need("Table", table);
  std::vector<FieldName> out;
  for (ContainerObject* f : im_->children(tab.id, "Field"))
    out.push_back({shortName(f->name), f->name, im_->utf8(f->props.text(prop::Caption)), im_->utf8(f->props.text(prop::DefaultValue))});
  return out;
}

void Database::alterTable(std::string_view name, const std::vector<AlterSpec>& ops) {
  requireOpen(im_->t);
  Impl& im = *im_;
  Impl::Change change(im);
  ContainerObject& tab = im.need("Table", name);
  int32_t tabId = tab.id;
  std::string file = os::resolve(folderOf(path_) + "/" + im.utf8(tab.props.text(prop::Path)));
  // Long names and properties by DBF name, before the change.
  struct Known {
    std::string longName;
    Properties props;
  };
  std::map<std::string, Known> known;
  for (ContainerObject* f : im.children(tabId, "Field")) known[shortName(f->name)] = {f->name, f->props};
  auto shortOf = [&](const std::string& column) {
    std::string l = lower(column);
    for (const auto& [s, k] : known)
      if (k.longName == l) return s;
    return upper(column);
  };
  std::vector<dbf::AlterOp> dops;
  for (const auto& op : ops) {
    dbf::AlterOp d;
    d.kind = op.kind == AlterSpec::Add ? dbf::AlterOp::Add : op.kind == AlterSpec::Drop ? dbf::AlterOp::Drop : dbf::AlterOp::Alter;
    if (op.kind != AlterSpec::Drop) {
      checkName(op.field.name, "Field", 128);
      d.def = dbf::field(shortName(op.field.name), op.field.type, op.field.width, op.field.decimals, op.field.nullable);
      d.def.binary = op.field.binary;
    }
    if (op.kind != AlterSpec::Add) d.name = shortOf(op.column);
    dops.push_back(d);
  }
  dbf::alterTable(file, dops);
  // The Field rows follow the new layout.
  for (const auto& op : ops) {
    if (op.kind == AlterSpec::Drop) known.erase(shortOf(op.column));
    if (op.kind == AlterSpec::Alter) {
      std::string old = shortOf(op.column);
      Known k = known.count(old) ? known[old] : Known{};
      known.erase(old);
      k.longName = lower(op.field.name);
      known[shortName(op.field.name)] = k;
    }
    if (op.kind == AlterSpec::Add) {
      Known k;
      k.longName = lower(op.field.name);
      auto put = [&](int pid, const std::string& v) {
        if (!v.empty()) k.props.set(pid, PropValue::text(im.text(v)));
      };
      put(prop::Caption, op.field.caption);
      put(prop::Comment, op.field.comment);
      put(prop::DefaultValue, op.field.defaultValue);
      known[shortName(op.field.name)] = k;
    }
  }
  auto t = dbf::Table::open(file, dbf::OpenMode::ReadOnly);
  std::vector<std::string> order;
  for (const auto& f : t->fields()) order.push_back(f.name);
  t->close();
  std::vector<int32_t> oldFields;
  for (ContainerObject* f : im.children(tabId, "Field")) oldFields.push_back(f->id);
  for (int32_t id : oldFields) im.remove(id);
  for (const auto& s : order) {
    ContainerObject o;
    o.parent = tabId;
    o.type = "Field";
    auto it = known.find(s);
    o.name = it != known.end() ? it->second.longName : lower(s);
    if (it != known.end()) o.props = it->second.props;
    im.append(o);
  }
}

void Database::addRelation(const RelationSpec& spec) {
  requireOpen(im_->t);
  Impl& im = *im_;
  Impl::Change change(im);
  ContainerObject& child = im.need("Table", spec.childTable);
  ContainerObject& parent = im.need("Table", spec.parentTable);
  auto hasKey = [&](ContainerObject& tab, const std::string& tag) {
    for (ContainerObject* i : im.children(tab.id, "Index"))
      if (same(i->name, tag)) return true;
    return false;
  };
  if (!hasKey(parent, spec.parentTag))
    throw Error(xb::err::TagNotFound, "Tag " + spec.parentTag + " is not a primary or candidate key of " + spec.parentTable + ".");
  int n = 0;
  for (const auto& o : im.rows)
    if (same(o.type, "Relation")) {
      int k = std::atoi(o.name.c_str() + std::min<size_t>(o.name.size(), 9));
      n = std::max(n, k);
    }
  ContainerObject r;
  r.parent = child.id;
  r.type = "Relation";
  r.name = "Relation " + std::to_string(n + 1);
  r.riinfo = spec.riInfo.substr(0, 6);
  r.props.set(prop::RelatedChild, PropValue::text(im.text(upper(spec.childTag))));
  r.props.set(prop::RelatedTable, PropValue::text(im.text(parent.name)));
  r.props.set(prop::RelatedTag, PropValue::text(im.text(upper(spec.parentTag))));
  im.append(r);
}

void Database::registerKey(std::string_view table, std::string_view tagIn, bool primary) {
  requireOpen(im_->t);
  Impl& im = *im_;
  Impl::Change change(im);
  ContainerObject& tab = im.need("Table", table);
  int32_t tabId = tab.id;
  std::string tag = lower(trim(tagIn));
  for (ContainerObject* i : im.children(tabId, "Index"))
    if (same(i->name, tag)) im.remove(i->id);
  ContainerObject o;
  o.parent = tabId;
  o.type = "Index";
  o.name = tag;
  o.props.set(prop::IsUnique, PropValue::boolean(false));
  im.append(o);
  if (primary) {
    ContainerObject& t = im.need("Table", table);
    t.props.set(prop::PrimaryKey, PropValue::text(im.text(upper(tag))));
    im.update(t);
  }
}

void Database::dropKeys(std::string_view table) {
  requireOpen(im_->t);
  Impl& im = *im_;
  Impl::Change change(im);
  ContainerObject& tab = im.need("Table", table);
  int32_t tabId = tab.id;
  std::string name = tab.name;
  std::vector<int32_t> gone;
  for (auto& o : im.rows)
    if ((same(o.type, "Index") && o.parent == tabId) ||
        (same(o.type, "Relation") && (o.parent == tabId || same(im.utf8(o.props.text(prop::RelatedTable)), name))))
      gone.push_back(o.id);
  for (int32_t id : gone) im.remove(id);
  ContainerObject& t = im.need("Table", table);
  if (t.props.erase(prop::PrimaryKey)) im.update(t);
}

void Database::createView(const ViewSpec& spec) {
  requireOpen(im_->t);
  Impl& im = *im_;
  checkName(spec.name, "View", 128);
  if (trim(spec.sql).empty()) throw Error(xb::err::SyntaxError, "A view needs its SELECT.");
  Impl::Change change(im);
  if (im.top("Table", spec.name)) throw Error(xb::err::FileExists, "Table " + spec.name + " already exists in the database.");
  if (ContainerObject* old = im.top("View", spec.name)) im.remove(old->id);

  // Column types of the base columns, read from the member tables.
  std::map<std::string, std::unique_ptr<dbf::Table>> opened;
  auto baseType = [&](const std::string& updateName) -> std::string {
    auto dot = updateName.find('.');
    if (dot == std::string::npos) return {};
    std::string tab = lower(trim(updateName.substr(0, dot)));
    ContainerObject* t = im.top("Table", tab);
    if (!t) return {};
    auto& h = opened[tab];
    if (!h) {
      dbf::Outcome out;
      h = dbf::Table::tryOpen(os::resolve(folderOf(path_) + "/" + im.utf8(t->props.text(prop::Path))), dbf::OpenMode::ReadOnly, out);
      if (!h) return {};
    }
    int i = h->fieldIndex(shortName(trim(updateName.substr(dot + 1))));
    return i < 0 ? std::string() : dataType(h->fields()[size_t(i)]);
  };
  std::string tables = spec.tables;
  if (tables.empty()) {
    std::vector<std::string> seen;
    for (const auto& f : spec.fields) {
      auto dot = f.updateName.find('.');
      if (dot == std::string::npos) continue;
      std::string tn = lower(trim(f.updateName.substr(0, dot)));
      if (std::find(seen.begin(), seen.end(), tn) == seen.end()) seen.push_back(tn);
    }
    for (size_t i = 0; i < seen.size(); ++i) tables += (i ? "," : "") + seen[i];
  }
  std::string params = spec.parameterList;
  if (params.empty()) {
    auto ps = sqlParameters(spec.sql);
    for (size_t i = 0; i < ps.size(); ++i) params += (i ? ";" : "") + ps[i] + ",'C'";
  }
  ContainerObject v;
  v.parent = 1;
  v.type = "View";
  v.name = lower(spec.name);
  v.props.set(prop::SQL, PropValue::text(im.text(spec.sql)));
  v.props.set(prop::Tables, PropValue::text(im.text(tables)));
  v.props.set(prop::SendUpdates, PropValue::boolean(spec.sendUpdates));
  v.props.set(prop::WhereType, PropValue::num(spec.whereType));
  v.props.set(prop::UpdateType, PropValue::num(spec.updateType));
  v.props.set(prop::SourceType, PropValue::num(1));
  v.props.set(prop::BatchUpdateCount, PropValue::num(spec.batchUpdateCount));
  v.props.set(prop::FetchSize, PropValue::num(spec.fetchSize));
  v.props.set(prop::MaxRecords, PropValue::num(spec.maxRecords));
  v.props.set(prop::FetchMemo, PropValue::boolean(spec.fetchMemo));
  v.props.set(prop::CompareMemo, PropValue::boolean(spec.compareMemo));
  v.props.set(prop::ShareConnection, PropValue::boolean(spec.shareConnection));
  v.props.set(prop::UseMemoSize, PropValue::num(255));
  if (!params.empty()) v.props.set(prop::ParameterList, PropValue::text(im.text(params)));
  if (!spec.comment.empty()) v.props.set(prop::Comment, PropValue::text(im.text(spec.comment)));
  std::set<std::string> names;
  for (const auto& f : spec.fields) {
    checkName(f.name, "Field", 128);
    if (!names.insert(lower(f.name)).second) throw Error(xb::err::FunctionArgument, "Field name " + f.name + " is a duplicate.");
  }
  int32_t id = im.append(v);
  try {
    for (const auto& f : spec.fields) {
      ContainerObject o;
      o.parent = id;
      o.type = "Field";
      o.name = lower(f.name);
      if (!f.updateName.empty()) o.props.set(prop::UpdateName, PropValue::text(im.text(lower(f.updateName))));
      o.props.set(prop::KeyField, PropValue::boolean(f.keyField));
      o.props.set(prop::Updatable, PropValue::boolean(f.updatable));
      std::string dt = f.dataType.empty() ? baseType(f.updateName) : f.dataType;
      if (!dt.empty()) o.props.set(prop::DataType, PropValue::text(im.text(dt)));
      if (!f.caption.empty()) o.props.set(prop::Caption, PropValue::text(im.text(f.caption)));
      im.append(o);
    }
  } catch (...) {
    im.remove(id);
    throw;
  }
}

void Database::dropView(std::string_view name) {
  requireOpen(im_->t);
  Impl::Change change(*im_);
  im_->remove(im_->need("View", name).id);
}

void Database::setStoredProcedures(std::string_view utf8) {
  requireOpen(im_->t);
  Impl::Change change(*im_);
  ContainerObject* o = im_->database("StoredProceduresSource");
  if (!o) throw Error(xb::err::TableCorrupt, "The database " + path_ + " has no stored procedures row.");
  ContainerObject copy = *o;
  copy.code = im_->text(utf8);
  im_->update(copy);
}

std::string Database::storedProcedures() {
  requireOpen(im_->t);
  im_->refresh();
  ContainerObject* o = im_->database("StoredProceduresSource");
  return o ? im_->utf8(o->code) : std::string();
}

std::vector<std::vector<std::string>> Database::listObjects(std::string_view typeIn) {
  requireOpen(im_->t);
  Impl& im = *im_;
  im.refresh();
  std::string type = upper(trim(typeIn));
  std::vector<std::vector<std::string>> out;
  if (type == "TABLE" || type == "VIEW" || type == "CONNECTION") {
    for (const auto& o : im.rows)
      if (o.parent == 1 && upper(o.type) == type) out.push_back({upper(o.name)});
    return out;
  }
  if (type == "RELATION") {
    for (const auto& o : im.rows) {
      if (!same(o.type, "Relation")) continue;
      std::string child;
      for (const auto& p : im.rows)
        if (p.id == o.parent) child = p.name;
      out.push_back({upper(child), upper(im.utf8(o.props.text(prop::RelatedTable))), upper(im.utf8(o.props.text(prop::RelatedChild))),
                     upper(im.utf8(o.props.text(prop::RelatedTag))), o.riinfo});
    }
    return out;
  }
  throw Error(xb::err::FunctionArgument, "ADBOBJECTS: unknown object type " + std::string(typeIn) + ".");
}

namespace {

// The row DBGETPROP/DBSETPROP address.
ContainerObject& locate(Database::Impl& im, std::string_view nameIn, std::string_view typeIn) {
  std::string type = upper(trim(typeIn));
  std::string name = trim(nameIn);
  if (type == "DATABASE") {
    ContainerObject* o = im.database("Database");
    if (!o) throw Error(err::ObjectNotFound, "Cannot find object Database in the database.");
    return *o;
  }
  if (type == "TABLE") return im.need("Table", name);
  if (type == "VIEW") return im.need("View", name);
  if (type == "CONNECTION") return im.need("Connection", name);
  if (type == "FIELD") {
    auto dot = name.find('.');
    if (dot == std::string::npos)
      throw Error(xb::err::FunctionArgument, "A field is named as table.field or view.field: " + name + ".");
    std::string owner = trim(name.substr(0, dot)), field = trim(name.substr(dot + 1));
    ContainerObject* parent = im.top("Table", owner);
    if (!parent) parent = im.top("View", owner);
    if (!parent) throw Error(err::ObjectNotFound, "Cannot find object " + owner + " in the database.");
    for (ContainerObject* f : im.children(parent->id, "Field"))
      if (same(f->name, field) || (same(parent->type, "Table") && shortName(f->name) == upper(field))) return *f;
    throw Error(err::ObjectNotFound, "Cannot find object " + name + " in the database.");
  }
  throw Error(xb::err::FunctionArgument, "Unknown object type " + std::string(typeIn) + ".");
}

}  // namespace

Value Database::getProp(std::string_view name, std::string_view type, std::string_view property) {
  requireOpen(im_->t);
  Impl& im = *im_;
  im.refresh();
  const PropertyInfo* info = propertyByName(trim(property));
  if (!info) throw Error(err::PropertyUnknown, "Property " + std::string(property) + " is not found.");
  ContainerObject& o = locate(im, name, type);
  const PropValue* v = o.props.find(info->id);
  switch (info->kind) {
    case PropKind::Number:
      return Value::number(v && v->kind == PropKind::Number ? v->number : 0, 10, 0);
    case PropKind::Logical:
      return Value::logical(v && v->kind == PropKind::Logical && v->logical);
    case PropKind::Raw:
      return Value::binary(v ? v->bytes : std::string(), 'Q');
    case PropKind::Text:
      break;
  }
  return Value::character(v ? im.utf8(v->bytes) : std::string());
}

bool Database::setProp(std::string_view name, std::string_view type, std::string_view property, const Value& val) {
  requireOpen(im_->t);
  Impl& im = *im_;
  const PropertyInfo* info = propertyByName(trim(property));
  if (!info) throw Error(err::PropertyUnknown, "Property " + std::string(property) + " is not found.");
  if (readOnlyProperty(info->id)) throw Error(xb::err::PropertyReadOnly, "Property " + std::string(info->name) + " is read-only.");
  Impl::Change change(im);
  ContainerObject o = locate(im, name, type);
  switch (info->kind) {
    case PropKind::Text:
      if (!val.isText()) throw Error::of(xb::err::DataTypeMismatch);
      o.props.set(info->id, PropValue::text(im.text(val.str())));
      break;
    case PropKind::Number:
      if (!val.isNumeric()) throw Error::of(xb::err::DataTypeMismatch);
      o.props.set(info->id, PropValue::num(int32_t(val.toDouble())));
      break;
    case PropKind::Logical:
      if (val.kind() != Kind::Logical) throw Error::of(xb::err::DataTypeMismatch);
      o.props.set(info->id, PropValue::boolean(val.asBool()));
      break;
    case PropKind::Raw:
      throw Error(xb::err::PropertyReadOnly, "Property " + std::string(info->name) + " is read-only.");
  }
  im.update(o);
  return true;
}

// ---------------------------------------------------------------- free functions

std::string containerOf(const std::string& dbfPathIn) {
  std::string file = os::resolve(dbfPathIn);
  std::string link = readBacklink(file);
  if (link.empty()) return {};
  return os::resolve(folderOf(file) + "/" + link);
}

void freeTable(const std::string& dbfPathIn) {
  std::string file = os::resolve(withDefaultExt(dbfPathIn, ".dbf"));
  auto t = dbf::Table::open(file, dbf::OpenMode::Exclusive);
  if (!t->header().backlink.empty()) writeBacklink(*t, {});
  t->close();
}

std::vector<FieldName> longFieldNames(const std::string& dbfPathIn) {
  std::string file = os::resolve(dbfPathIn);
  std::string dbcPath = containerOf(file);
  if (dbcPath.empty() || !fs::exists(dbcPath)) return {};
  // A container open here answers from its rows; otherwise a shared open for the question.
  std::unique_ptr<Database> own;
  Database* db = databases().byPath(dbcPath);
  if (!db) {
    own = Database::open(dbcPath, false);
    db = own.get();
  }
  for (const auto& o : db->objects()) {
    if (o.parent != 1 || !same(o.type, "Table")) continue;
    std::string p = os::resolve(folderOf(dbcPath) + "/" + toUtf8(o.props.text(prop::Path), db->codepage()));
    if (p == file) return db->fieldNames(o.name);
  }
  return {};
}

int adbobjects(std::string_view arrayName, std::string_view type) {
  auto rows = databases().require().listObjects(type);
  if (rows.empty()) return 0;
  size_t cols = rows[0].size();
  vars().dimension(arrayName, rows.size(), cols > 1 ? cols : 0);
  Array& a = vars().array(arrayName);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < cols; ++c) a.at(r * cols + c + 1) = Value::character(rows[r][c]);
  return int(rows.size());
}

Value dbgetprop(std::string_view name, std::string_view type, std::string_view property) {
  return databases().require().getProp(name, type, property);
}

bool dbsetprop(std::string_view name, std::string_view type, std::string_view property, const Value& v) {
  return databases().require().setProp(name, type, property, v);
}

// ---------------------------------------------------------------- the runtime's open databases

Databases& databases() { return rt().ext<Databases>(); }

Database& Databases::open(const std::string& path, bool exclusive) {
  std::string full = os::resolve(withDefaultExt(path, ".dbc"));
  for (auto& d : open_)
    if (d->path() == full) {
      current_ = d.get();
      return *d;
    }
  open_.push_back(Database::open(full, exclusive));
  current_ = open_.back().get();
  return *current_;
}

Database& Databases::create(const std::string& path) {
  open_.push_back(Database::create(path));
  current_ = open_.back().get();
  return *current_;
}

void Databases::setCurrent(std::string_view name) {
  if (trim(name).empty()) {
    current_ = nullptr;
    return;
  }
  for (auto& d : open_)
    if (same(d->name(), trim(name))) {
      current_ = d.get();
      return;
    }
  throw Error(err::NoDatabase, "Database " + std::string(name) + " is not open.");
}

Database* Databases::current() { return current_; }

Database* Databases::byPath(const std::string& path) {
  for (auto& d : open_)
    if (d->path() == path) return d.get();
  return nullptr;
}

Database* Databases::byName(std::string_view name) {
  for (auto& d : open_)
    if (same(d->name(), trim(name))) return d.get();
  return nullptr;
}

Database& Databases::require() {
  if (!current_) throw Error(err::NoDatabase, "No database is open or set as the current database.");
  return *current_;
}

bool Databases::used(std::string_view name) const {
  for (const auto& d : open_)
    if (same(d->name(), trim(name))) return true;
  return false;
}

void Databases::close(std::string_view name) {
  for (auto it = open_.begin(); it != open_.end(); ++it)
    if (same((*it)->name(), trim(name))) {
      if (current_ == it->get()) current_ = nullptr;
      (*it)->close();
      open_.erase(it);
      return;
    }
}

void Databases::closeAll() {
  current_ = nullptr;
  for (auto& d : open_) d->close();
  open_.clear();
}

FieldSpec fieldSpec(const std::string& name, char type, int width, int decimals) {
  FieldSpec f;
  f.name = name;
  f.type = type;
  switch (type) {
    case 'D': case 'T': f.width = 8; break;
    case 'L': f.width = 1; break;
    case 'M': case 'I': f.width = 4; break;
    default: f.width = width;
  }
  f.decimals = decimals;
  return f;
}

}  // namespace xb::dbc
