#include "xbase/cdx/bulk_build.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace xb::cdx {

bool KeyRecipe::make(const dbf::RecordView& r, std::string& out) const {
  if (cond && !cond->test(r)) return false;
  key->rawKeyInto(r, out);
  if (key->type() == 'C' && !coll->machine()) out = coll->key(out, key->width());
  if (wide) out = wideIntKey(out);
  return true;
}

uint32_t recordCountHint(const RecordSource& records) {
  const auto* rr = records.target<RangedRecords>();
  return rr && rr->ranges ? rr->ranges->count() : 0;
}

bool gatherKeys(const RecordSource& records, const std::vector<KeyRecipe>& recipes, std::vector<KeySorter*>& sorters) {
  const auto* rr = records.target<RangedRecords>();
  if (!rr || !rr->ranges || recipes.empty() || recipes.size() != sorters.size()) return false;
  const RecordRanges& src = *rr->ranges;
  const uint32_t n = src.count();
  const unsigned hw = std::thread::hardware_concurrency();
  if (n < kParallelRecords || hw < 2) return false;
  for (const KeyRecipe& k : recipes) {
    std::vector<int> decoded;
    if (!k.key->concurrent(&decoded) || (k.cond && !k.cond->concurrent(&decoded))) return false;
    for (int f : decoded)
      if (!src.decodes(f)) return false;
  }
  // Ranges of at least kParallelRecords / 2 records on at most eight threads
  // (never more than the cores): past that, start-up costs more than it gains.
  const unsigned threads = std::min<unsigned>({hw, 8u, std::max<unsigned>(2u, n / (kParallelRecords / 2))});
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // first, last
  for (unsigned t = 0; t < threads; ++t) {
    uint32_t first = uint32_t(uint64_t(n) * t / threads) + 1, last = uint32_t(uint64_t(n) * (t + 1) / threads);
    if (first <= last) ranges.push_back({first, last});
  }
  for (KeySorter* s : sorters) s->openSlots(n);
  // used[t][k]: keys of recipe k that range t put (from slot first-1 on).
  std::vector<std::vector<size_t>> used(ranges.size(), std::vector<size_t>(recipes.size(), 0));
  std::atomic<bool> failed{false};
  auto work = [&](size_t t) {
    try {
      std::string key;
      // Counted here and published at the end: the threads' counters would share cache lines.
      std::vector<size_t> u(recipes.size(), 0);
      const size_t base = ranges[t].first - 1;
      bool ok = src.visit(ranges[t].first, ranges[t].second, [&](const dbf::RecordView& r) {
        if (failed.load(std::memory_order_relaxed)) return;
        for (size_t k = 0; k < recipes.size(); ++k)
          if (recipes[k].make(r, key)) sorters[k]->put(base + u[k]++, key, r.recno());
      });
      used[t] = std::move(u);
      if (!ok) failed = true;
    } catch (...) {
      // The plain pass raises it again, in record order.
      failed = true;
    }
  };
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < ranges.size(); ++t) pool.emplace_back(work, t);
  } catch (const std::system_error&) {
    failed = true;  // no thread to be had: the ranges already started finish
  }
  work(0);
  for (auto& th : pool) th.join();
  if (failed) {
    for (KeySorter* s : sorters) s->closeSlots({});
    return false;
  }
  for (size_t k = 0; k < recipes.size(); ++k) {
    std::vector<std::pair<size_t, size_t>> keep;
    for (size_t t = 0; t < ranges.size(); ++t) keep.push_back({ranges[t].first - 1, used[t][k]});
    sorters[k]->closeSlots(keep);
  }
  return true;
}

}  // namespace xb::cdx
