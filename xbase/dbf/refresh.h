// SET REFRESH TO n[, m] of the current runtime. n: seconds between refreshes
// of a browse (kept for SET("REFRESH")); m: seconds a shared table's blocks
// read from disk are used before they are read again. m = 0 keeps them until
// a lock or a change another writer left in the header; m = -1 keeps none,
// so every read goes to the file.
#pragma once

#include <optional>
#include <string_view>

namespace xb::dbf {

struct RefreshSetting {
  int browse = 0;
  double buffers = 5;
};

RefreshSetting& refreshSetting();

// Takes the text after SET REFRESH TO ("5", "0, 2", "0,-1"). False, changing
// nothing, when it is not one or two numbers in range (0..3600, -1..3600).
bool setRefresh(std::string_view args);
// The same from values; without `m` the blocks' setting stays.
bool setRefresh(double n, std::optional<double> m = std::nullopt);

}  // namespace xb::dbf
