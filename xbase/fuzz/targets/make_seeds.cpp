// xbfuzz_seeds OUT: writes the seeds of each fuzz target that the engine makes
// itself (a table with memo and index, a container, memory files, expression
// and SQL texts) into OUT/<target>/. The fixture files of other engines are
// added by scripts/fuzz.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/fuzz/exercise.h"
#include "xbase/fuzz/targets/target_support.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/array.h"
#include "xbase/vars/memfile.h"

namespace fs = std::filesystem;
using namespace xb;
using xb::fuzz::kSplit;

namespace {

// The folder is created with its parents when missing, and one that exists is no error, so callers
// can pass OUT/<target> without preparing it.
void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  xb::fuzz::putFile((dir / name).string(), bytes);
}

// The separator goes between files only: {A, B, C} becomes A kSplit B kSplit C. An empty file
// still keeps its separators, so the ones after it hold their position. That matters because the
// targets give each part its extension by index.
std::string joined(const std::vector<std::string>& files) {
  std::string s;
  for (size_t i = 0; i < files.size(); ++i) s += (i ? std::string(kSplit) : std::string()) + files[i];
  return s;
}

// A table of ours with a memo, a blob and four tags.
void tableSeeds(const fs::path& out) {
  std::string p = xb::fuzz::scratch("own.dbf");
  dbf::TableDef def;
  def.fields = {dbf::field("CODE", 'C', 10), dbf::field("NAME", 'C', 40), dbf::field("NUM", 'N', 12, 2),
                dbf::field("DDATE", 'D'),     dbf::field("NOTE", 'M'),      dbf::field("BLOB", 'W'),
                dbf::field("OPT", 'C', 6, 0, true)};
  {
    auto t = dbf::Table::create(p, def);
    for (int i = 1; i <= 40; ++i) {
      uint32_t r = t->appendBlank();
      // 7 and 40 share no factor, so the 40 records get 40 different keys, K0 to K39, in unsorted
      // order: K7, K14, K21, K28, K35, K2 and so on.
      t->put(r, "CODE", Value::character("K" + std::to_string(i * 7 % 40)));
      // Every third record gets the same name, so 13 of the 40 repeat one value, which also has a
      // letter outside ASCII.
      t->put(r, "NAME", Value::character(i % 3 ? "meno " + std::to_string(i) : "Košice"));
      // Runs from -36.5 (i = 1) to 100 (i = 40), so both signs and halves occur.
      t->put(r, "NUM", Value::number(i * 3.5 - 40));
      t->put(r, "DDATE", Value::date(2459000 + i));
      // Lengths grow with i, from 9 bytes to 351 at i = 39. Every fourth record is skipped and
      // keeps the memo field appendBlank gave it.
      if (i % 4) t->put(r, "NOTE", Value::memo(std::string(size_t(i * 9), char('a' + i % 26))));
      if (i % 5 == 0) t->put(r, "BLOB", Value::binary(std::string(size_t(i), '\xFF')));
      if (i % 6 == 0) t->put(r, "OPT", Value::null());
      if (i % 11 == 0) t->setDeleted(r, true);
    }
    // The tags are added once all 40 records are in, so each is built over existing rows, deleted
    // ones (11, 22, 33) among them.
    auto& si = cdx::StructuralIndex::ensure(*t);
    si.indexOn(cdx::IndexOn("CODE", "CODE"));
    si.indexOn(cdx::IndexOn("UPPER(NAME)", "NAME", "!DELETED()"));
    si.indexOn(cdx::IndexOn("NUM", "NUM", {}, false, false, true));
    si.indexOn(cdx::IndexOn("DTOS(DDATE)+CODE", "DC", {}, true));
    // Closed before the snapshot below reads the files' bytes by path.
    t->close();
  }
  std::string stem = p.substr(0, p.size() - 4);
  // This order is relied on twice: f[0] to f[2] are picked by index below, and the joined seed
  // must list .dbf, .fpt, .cdx as the table target does.
  auto f = xb::fuzz::snapshot({stem + ".dbf", stem + ".fpt", stem + ".cdx"});
  put(out / "dbf", "own_table", joined(f));
  put(out / "dbf", "own_dbf", f[0]);
  put(out / "fpt", "own_fpt", f[1]);
  put(out / "cdx", "own_cdx", f[2]);
}

void containerSeeds(const fs::path& out) {
  std::string p = xb::fuzz::scratch("sklad.dbc");
  dbc::Database& db = dbc::databases().create(p);
  auto col = [](std::string n, char t, int w = 0, int d = 0) {
    dbc::FieldSpec f;
    f.name = std::move(n);
    f.type = t;
    f.width = w;
    f.decimals = d;
    return f;
  };
  dbc::TableSpec partner;
  partner.name = "partner";
  partner.comment = "Obchodní partneri";
  partner.fields = {col("partner", 'C', 6), col("nazov_partnera", 'C', 40)};
  partner.fields[1].caption = "Názov";
  partner.keys = {{"partner", "partner", true, ""}};
  db.createTable(partner);
  dbc::TableSpec doklady;
  doklady.name = "doklady";
  doklady.fields = {col("doklad", 'C', 10), col("partner", 'C', 6), col("suma_celkom", 'N', 12, 2)};
  doklady.fields[2].defaultValue = "0";
  doklady.keys = {{"doklad", "doklad", true, ""}, {"partner", "partner", false, ""}};
  db.createTable(doklady);
  // Comes after both createTable calls, since it refers to the tables and the partner key they
  // define.
  db.addRelation({"doklady", "partner", "partner", "partner", "R"});
  dbc::ViewSpec v;
  v.name = "vdoklady";
  v.sql = "SELECT d.doklad, p.nazov_partnera FROM doklady d JOIN partner p ON d.partner = p.partner"
          " WHERE d.partner = ?cpartner";
  // One entry for each column of the SELECT above, in the same order; change the two together.
  v.fields = {{"doklad", "doklady.doklad", true, false, "Doklad", ""},
              {"nazov_partnera", "partner.nazov_partnera", false, false, "", ""}};
  db.createView(v);
  db.setStoredProcedures("PROCEDURE kontrola\r\n  RETURN .T.\r\nENDPROC\r\n");
  // db is a reference obtained from databases(), so nothing uses it after this. The three files
  // are read only once closed.
  dbc::databases().closeAll();
  std::string stem = p.substr(0, p.size() - 4);
  put(out / "dbc", "own_dbc", joined(xb::fuzz::snapshot({stem + ".dbc", stem + ".dct", stem + ".dcx"})));
}

void memSeeds(const fs::path& out) {
  std::vector<MemEntry> all;
  all.push_back({"ctext", Value::character("Žltý kôň"), nullptr});
  all.push_back({"nnum", Value::number(-1234.5678, 12, 4), nullptr});
  all.push_back({"nint", Value::integer(2147483647), nullptr});
  all.push_back({"ddate", Value::date(2460311), nullptr});
  // Milliseconds: the day number times 86400000, plus 45296000 for 12:34:56. The product is far
  // beyond 32 bits, hence the int64_t.
  all.push_back({"tstamp", Value::datetime(int64_t(2460311) * 86400000 + 45296000), nullptr});
  all.push_back({"lflag", Value::logical(true), nullptr});
  all.push_back({"cempty", Value::character(""), nullptr});
  // 300 characters is more than a one-byte length can count.
  all.push_back({"clong", Value::character(std::string(300, 'x')), nullptr});
  auto a = std::make_shared<Array>(3, 2);
  // Elements are numbered from 1 across both dimensions, so the 3 by 2 array holds 1, "e", 3, "e",
  // 5, "e".
  for (size_t i = 1; i <= a->size(); ++i) a->at(i) = i % 2 ? Value::number(double(i)) : Value::character("e");
  all.push_back({"apole", Value(), a});
  auto b = std::make_shared<Array>(4);
  // Only the second of four elements is set; the others stay as the constructor left them.
  b->at(2) = Value::date(2451545);
  all.push_back({"ajedna", Value(), b});
  put(out / "mem", "all", encodeMem(all));
  put(out / "mem", "one", encodeMem({all[0]}));
  // Indexes 0 and 8 depend on the push order above: eight plain values, then apole. An entry
  // inserted earlier would silently change what this seed holds.
  put(out / "mem", "array", encodeMem({all[8]}));
}

void textSeeds(const fs::path& out) {
  // The names used here (N, I, S, D, T, L, Y, U and the 3 by 2 array A) are the variables the
  // expression target defines before evaluating, so A[2, 1] is within bounds.
  const char* exprs[] = {
      "N * 2 + VAL(\"12.5\") - INT(N / 3)",
      "UPPER(ALLTRIM(S)) + PADL(STR(N, 10, 2), 12, \"*\")",
      "IIF(L .AND. !EMPTY(S), DTOS(D), TTOC(T))",
      "SUBSTR(S, 2, 3) $ \"abc\" .OR. AT(\"k\", S) > 0",
      "GOMONTH(D, -13) - D + DAY(D) * MONTH(D)",
      "ROUND(Y * 1.5, 2) + MOD(I, 3) ^ 2",
      "ICASE(N > 10, \"a\", N > 5, \"b\", \"c\")",
      "TRANSFORM(N, \"@Z 999,999.99\") + CHRTRAN(S, \"ž\", \"z\")",
      "A[2, 1] + ALEN(A) + LEN(STRTRAN(S, \" \", \"\"))",
      "{^2024-02-29} + 1 < DATE() .AND. NVL(U, 0) = 0",
      "CTOD(\"12/31/1999\") + VAL(SYS(2015))",
      "BETWEEN(N, -1e300, 1e300) .AND. INLIST(I, 1, -7, 3)",
  };
  int n = 0;
  // Names follow list position, e1 to e12, so an entry added in the middle renames the later ones.
  for (const char* e : exprs) put(out / "expr", "e" + std::to_string(++n), e);
  // The last two are not statements but a filter and an ORDER list, for the other two parsers the
  // SQL target runs on every input.
  const char* sqls[] = {
      "SELECT code, SUM(num) AS total FROM vfp_types WHERE num > 0 GROUP BY code HAVING COUNT(*) > 1 ORDER BY 2 DESC",
      "SELECT a.code, b.name FROM t1 a LEFT JOIN t2 b ON a.code = b.code WHERE a.ddate BETWEEN {^2024-01-01} AND DATE()",
      "SELECT * FROM x WHERE code IN (SELECT code FROM y WHERE NOT EMPTY(name)) INTO CURSOR c READWRITE",
      "SELECT TOP 5 PERCENT DISTINCT UPPER(name) FROM t ORDER BY 1 INTO TABLE out",
      "UPDATE t SET num = num + 1, name = 'x''y' WHERE code = ?ccode",
      "DELETE FROM t WHERE deleted() OR num < -1.5e10",
      "INSERT INTO t (code, name) VALUES ('A1', \"Žltý\")",
      "INSERT INTO t SELECT * FROM u WHERE code LIKE 'A%'",
      "SELECT code FROM a UNION ALL SELECT code FROM b ORDER BY 1",
      "SELECT CAST(num AS N(12,2)), IIF(flag, 1, 0) FROM t WHERE code == 'A' AND num IN (1, 2, 3)",
      "code = 'A0001' AND num > 5",
      "code DESC, 2 ASC, name",
  };
  n = 0;
  for (const char* s : sqls) put(out / "sql", "s" + std::to_string(++n), s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xbfuzz_seeds OUTPUT-FOLDER\n");
    return 2;
  }
  fs::path out = argv[1];
  try {
    // The seed functions open no scope of their own, so this one has to outlive all four calls.
    RuntimeScope rs;
    cdx::registerStructuralIndexes();
    tableSeeds(out);
    containerSeeds(out);
    memSeeds(out);
    textSeeds(out);
  } catch (const std::exception& e) {
    // A failure skips the remaining groups, but seeds already written stay in OUT. Exit status 1
    // means this, 2 a wrong argument count.
    std::fprintf(stderr, "xbfuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
