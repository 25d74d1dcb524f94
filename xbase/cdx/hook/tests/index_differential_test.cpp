// The index against one built afresh from the records. Random batches of
// appends, key REPLACEs (blank keys, keys that share more or less of their
// neighbours' bytes, keys moved to the other end of the tree), deletes,
// recalls, PACK and rolled-back transactions, exclusive and shared, in one
// process and in several; after every batch each tag must hold the keys and
// record numbers, in order, that a fresh build of the records gives, and the
// checker must find nothing. Bounded for CI; XB_DIFF_SECONDS=600 runs longer,
// XB_DIFF_SEED=n starts from another seed. A failure names its seed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/dbf/journal.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

struct Mix {
  const char* name;
  std::vector<IndexOn> tags;
  bool shared;
  int processes;   // writers at once (1: this process)
  int blankCodes;  // per cent of codes left blank
};

int blankCodes = 20;  // of the running mix (forked writers inherit it)

std::vector<Mix> setups() {
  const IndexOn code{"CODE", "CODE"}, codeDate{"CODE+DTOS(DDATE)", "CODEDATE"}, num{"NUM", "NUM"},
      date{"DDATE", "DDATE"}, name{"NAME", "SKNAME", "", false, false, false, "SLOVAK"},
      live{"CODE", "LIVE", "!DELETED()"}, desc{"DDATE", "DDESC", "", false, false, true};
  return {
      {"one tag, shared", {code}, true, 1, 20},
      // Mostly blank codes: the compound keys of a blank code share its
      // blanks, and an APPEND BLANK's all-blank key sits among them.
      {"compound key, shared, blank codes", {codeDate}, true, 1, 70},
      {"four tags, shared", {code, num, date, name}, true, 1, 20},
      {"four tags, exclusive", {codeDate, num, live, name}, false, 1, 40},
      {"two tags, exclusive", {code, desc}, false, 1, 20},
      {"three tags, three writers", {codeDate, num, live}, true, 3, 50},
      {"one tag, two writers", {code}, true, 2, 20},
  };
}

dbf::TableDef layout() {
  dbf::TableDef d;
  d.fields = {dbf::field("CODE", 'C', 6), dbf::field("NAME", 'C', 10), dbf::field("NUM", 'N', 8, 2), dbf::field("DDATE", 'D')};
  return d;
}

// Codes from few letters: long shared prefixes, equal keys, blank keys, and
// keys from both ends of the order.
std::string randomCode(std::mt19937& rng) {
  static const char* stems[] = {"A", "AA", "AAAA", "AAAB", "AB", "ABC", "B", "ZZZZZZ", "M"};
  if (int(rng() % 100) < blankCodes) return "";
  std::string k = stems[rng() % 9];
  int extra = int(rng() % 3);
  for (int i = 0; i < extra && k.size() < 6; ++i) k.push_back(char('A' + rng() % 3));
  return k;
}

std::string randomName(std::mt19937& rng) {
  static const char* names[] = {"", "Čapek", "chata", "Hora", "hrad", "Ľudo", "adam", "Žofia", "CH", "Cyril", "ďaleko"};
  return names[rng() % 11];
}

// A filled record has a code or a date (blank records come on their own).
void fillRecord(dbf::Record& r, std::mt19937& rng) {
  const std::string code = randomCode(rng);
  r.set("CODE", Value::character(code));
  r.set("NAME", Value::character(randomName(rng)));
  if (rng() % 5) r.set("NUM", Value::number(double(int(rng() % 2001) - 1000) / 4));
  if (code.empty() || rng() % 10) r.set("DDATE", Value::date(julianFromYmd(2024, 1 + int(rng() % 12), 1 + int(rng() % 28))));
}

// One random change; errors of shared use (a record another writer holds) are
// part of the game, anything else fails the run.
void randomChange(Table& t, std::mt19937& rng, bool exclusive, bool inTxn = false) {
  const uint32_t n = t.recordCount();
  const int op = int(rng() % 100);
  if (n < 5 || op < 30) {
    dbf::Record r = t.blank();
    if (rng() % 30) fillRecord(r, rng);  // else a blank record: blank keys
    t.append(r);
  } else if (op < 40) {
    // APPEND BLANK, then REPLACE: the blank keys leave at once; with another
    // record's code the blank date part stays beside that code's dated keys,
    // for a later REPLACE to take away.
    uint32_t rec = t.appendBlank();
    t.put(rec, "CODE", rng() % 2 ? Value::character(randomCode(rng)) : t.get(1 + uint32_t(rng() % n), "CODE"));
  } else if (op < 70) {
    uint32_t rec = 1 + uint32_t(rng() % n);
    switch (rng() % 4) {
      case 0: t.put(rec, "CODE", Value::character(rng() % 4 ? randomCode(rng) : std::string())); break;
      case 1: t.put(rec, "NUM", Value::number(double(int(rng() % 2001) - 1000) / 4)); break;
      case 2: t.put(rec, "DDATE", Value::date(julianFromYmd(2023 + int(rng() % 3), 1 + int(rng() % 12), 1))); break;
      default: t.put(rec, "NAME", Value::character(randomName(rng))); break;
    }
  } else if (op < 85) {
    t.setDeleted(1 + uint32_t(rng() % n), rng() % 3 != 0);
  } else if (inTxn) {
    t.setDeleted(1 + uint32_t(rng() % n), false);
  } else if (op < 97 || !exclusive) {
    // A transaction of a few changes, mostly rolled back.
    dbf::txnBegin();
    try {
      for (int k = int(rng() % 6); k >= 0; --k) randomChange(t, rng, exclusive, true);
    } catch (...) {
      dbf::txnRollback();
      throw;
    }
    if (rng() % 4) dbf::txnRollback();
    else dbf::txnCommit();
  } else {
    t.pack();
  }
}

// `others`: other processes write the table at the same time.
void changes(Table& t, std::mt19937& rng, int count, bool exclusive, bool others = false) {
  for (int i = 0; i < count; ++i) {
    try {
      randomChange(t, rng, exclusive);
    } catch (const Error& e) {
      // Another writer holds the record or the file a moment too long, or
      // (several writers) the record picked was another's append, gone with
      // its rollback before the write had its lock: the change is skipped.
      const bool busy = e.number() == err::RecordInUseByAnother || e.number() == err::FileInUseByAnother;
      if (exclusive || !(busy || (others && e.number() == err::RecordOutOfRange))) throw;
      while (dbf::txnLevel() > 0) dbf::txnRollback();
    }
  }
}

// Every tag against a fresh build of the table's records; "" when they agree.
std::string compareWithFresh(Table& t, const std::vector<IndexOn>& tags, const std::string& scratch) {
  StructuralIndex* ix = StructuralIndex::of(t);
  if (!ix) return "the table opens without its index: " + t.writeRefusalText();
  CheckReport rep = ix->check();
  if (!rep.ok()) return "check: " + rep.problems.front();
  std::error_code ec;
  std::filesystem::remove(scratch, ec);
  auto fresh = Index::create(scratch, fieldsOf(t), t.codepage(), false);
  for (const IndexOn& on : tags) fresh->indexOn(on, recordsOf(t));
  for (const IndexOn& on : tags) {
    auto want = fresh->tag(on.tag)->tree().entries();
    auto got = ix->index().tag(on.tag)->tree().entries();
    if (want.size() != got.size())
      return "tag " + on.tag + " holds " + std::to_string(got.size()) + " keys, a fresh build " + std::to_string(want.size());
    for (size_t i = 0; i < want.size(); ++i)
      if (want[i] != got[i])
        return "tag " + on.tag + " differs at entry " + std::to_string(i) + ": record " + std::to_string(got[i].second) +
               " where a fresh build has record " + std::to_string(want[i].second);
  }
  return "";
}

// The same, through an open of its own (shared use: every change is in the file).
std::string compareOnDisk(const std::string& path, const std::vector<IndexOn>& tags, const std::string& scratch) {
  auto t = Table::open(path, OpenMode::Shared);
  std::string bad = compareWithFresh(*t, tags, scratch);
  t->close();
  return bad;
}

// One run of batches on a new table; "" or what went wrong.
// `round`: how many times the mixes went round before, so that each mix meets
// each kind of start.
std::string run(const Mix& su, uint32_t seed, uint32_t round, Scratch& s, int batches) {
  const std::string path = s.path("d" + std::to_string(seed) + ".dbf");
  std::mt19937 rng(seed);
  blankCodes = su.blankCodes;
  {
    auto t = Table::create(path, layout());
    // Tags made before the records (leaves split as keys come) or after
    // them (INDEX ON fills every leaf, so the first changes meet full pages).
    const bool bulk = round % 2 == 0;
    auto& ix = StructuralIndex::ensure(*t);
    if (!bulk)
      for (const IndexOn& on : su.tags) ix.indexOn(on);
    // A third of the runs on trees three levels deep.
    const int initial = round % 3 == 2 ? 3000 : round % 3 == 0 ? 400 : 40;
    for (int i = 0; i < initial; ++i) {
      dbf::Record r = t->blank();
      if (round % 4 < 2 || i % 7) fillRecord(r, rng);  // half the tables start with blank records
      t->append(r);
    }
    if (bulk)
      for (const IndexOn& on : su.tags) ix.indexOn(on);
    t->close();
  }
  const OpenMode mode = su.shared ? OpenMode::Shared : OpenMode::Exclusive;
  for (int b = 0; b < batches; ++b) {
    const int count = 20 + int(rng() % 120);
    if (b % 2 == 1) {
      // REINDEX now and then: every leaf full again for the changes that follow.
      auto t = Table::open(path, OpenMode::Exclusive);
      StructuralIndex::of(*t)->reindex();
      t->close();
    }
    if (su.processes == 1) {
      auto t = Table::open(path, mode);
      if (su.shared) {
        // What programs do: APPEND BLANK, then REPLACE the code (with
        // another record's), then move it to the other end of the order,
        // then give it a date. The blank key leaves the first leaf, and a
        // code's key with a blank date (the first of that code's keys)
        // leaves a leaf the REINDEX filled: the key after either stores
        // more of its bytes then. Each statement is checked as the file
        // holds it (an open of its own), before a later change to the same
        // page could hide it.
        for (int j = 0; j < 5; ++j) {
          uint32_t rec = t->appendBlank();
          Value code = t->get(1 + uint32_t(rng() % (rec - 1)), "CODE");
          if (j == 0 || code.str().find_first_not_of(' ') == std::string::npos) code = Value::character("AAAA");
          const std::pair<const char*, Value> steps[] = {
              {"CODE", code},
              {"CODE", Value::character("ZZZZZZ")},
              {"DDATE", Value::date(julianFromYmd(2024, 1 + int(rng() % 12), 1 + int(rng() % 28)))}};
          for (const auto& [field, v] : steps) {
            t->put(rec, field, v);
            std::string bad = compareOnDisk(path, su.tags, s.path("fresh.cdx"));
            if (!bad.empty())
              return "batch " + std::to_string(b) + ", REPLACE " + field + " of an APPEND BLANK, step " + std::to_string(j) +
                     ": " + bad;
          }
        }
      }
      changes(*t, rng, count, !su.shared);
      std::string bad = compareWithFresh(*t, su.tags, s.path("fresh.cdx"));
      if (!bad.empty()) return "batch " + std::to_string(b) + ": " + bad;
      t->close();
      continue;
    }
    std::vector<pid_t> kids;
    for (int p = 0; p < su.processes; ++p) {
      const uint32_t kidSeed = uint32_t(rng());
      pid_t pid = ::fork();
      if (pid == 0) {
        int rc = 0;
        try {
          std::mt19937 krng(kidSeed);
          auto t = Table::open(path, mode);
          changes(*t, krng, count, false, true);
          t->close();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "writer %d: %s\n", p, e.what());
          rc = 3;
        }
        ::_exit(rc);
      }
      kids.push_back(pid);
    }
    bool kidFailed = false;
    for (pid_t k : kids) {
      int st = 0;
      ::waitpid(k, &st, 0);
      kidFailed |= !WIFEXITED(st) || WEXITSTATUS(st) != 0;
    }
    auto t = Table::open(path, mode);
    std::string bad = compareWithFresh(*t, su.tags, s.path("fresh.cdx"));
    if (!bad.empty()) return "batch " + std::to_string(b) + ": " + bad;
    if (kidFailed) return "batch " + std::to_string(b) + ": a writer failed";
    t->close();
  }
  return "";
}

TEST(CdxDifferential, EveryTagEqualsAFreshBuildAfterRandomWrites) {
  RuntimeScope rs;
  registerStructuralIndexes();
  const char* secs = std::getenv("XB_DIFF_SECONDS");
  const double budget = secs ? std::atof(secs) : 12.0;
  const char* from = std::getenv("XB_DIFF_SEED");
  uint32_t seed = from ? uint32_t(std::strtoul(from, nullptr, 10)) : 1;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  auto all = setups();
  if (const char* mix = std::getenv("XB_DIFF_MIX")) all = {all.at(std::strtoul(mix, nullptr, 10))};  // one mix alone
  int runs = 0;
  // Every mix at least once, then round after round while time is left.
  for (size_t i = 0; i < all.size() || elapsed() < budget; ++i, ++seed) {
    const Mix& su = all[i % all.size()];
    Scratch s;
    std::string bad;
    try {
      bad = run(su, seed, uint32_t(i / all.size()), s, 6);
    } catch (const std::exception& e) {
      bad = std::string("thrown: ") + e.what();
    }
    ASSERT_TRUE(bad.empty()) << su.name << ", seed " << seed << " (XB_DIFF_SEED=" << seed << "): " << bad;
    ++runs;
  }
  std::printf("%d runs, seeds up to %u, %.1f s\n", runs, seed - 1, elapsed());
}

// The statements that first showed the damage, on the reference table.
TEST(CdxDifferential, SharedReplaceOfABlankAppendOnTheReferenceTable) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  s.copy("vfp_types.dbf"), s.copy("vfp_types.fpt"), s.copy("vfp_types.cdx");
  {
    auto t = Table::open(s.path("vfp_types.dbf"), OpenMode::Shared);
    uint32_t rec = t->appendBlank();
    t->put(rec, "CODE", Value::character("AAAA"));
    t->close();
  }
  CheckReport rep = checkPath(s.path("vfp_types.cdx"));
  EXPECT_TRUE(rep.ok()) << rep.problems.front();
  auto t = Table::open(s.path("vfp_types.dbf"), OpenMode::Shared);
  ASSERT_NE(StructuralIndex::of(*t), nullptr) << t->writeRefusalText();
  CheckReport full = StructuralIndex::of(*t)->check();
  EXPECT_TRUE(full.ok()) << full.problems.front();
}

}  // namespace
}  // namespace xb::cdx::test
