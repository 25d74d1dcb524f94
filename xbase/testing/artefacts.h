// Review artefacts of print tests: the newest PDF a test left in its folder
// and a PNG of that PDF's first page, kept in <build>/report-artifacts under
// the test's name (Suite.Test.pdf, Suite.Test.png).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "xbase/testing/testing.h"

namespace xbtest {

inline void keepNewestPdf(const fs::path& folder, const fs::path& buildDir) {
  fs::path newest;
  fs::file_time_type when{};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".pdf") continue;
    auto t = it->last_write_time(ec);
    if (newest.empty() || t > when) newest = it->path(), when = t;
  }
  if (newest.empty()) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return;
  fs::path out = buildDir / "report-artifacts";
  fs::create_directories(out, ec);
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  fs::copy_file(newest, out / (name + ".pdf"), fs::copy_options::overwrite_existing, ec);
  run({"pdftoppm", "-png", "-r", "50", "-f", "1", "-l", "1", "-singlefile", newest.string(), (out / name).string()});
}

}  // namespace xbtest
