// Stand-in of the fiscal module's file service for the tests: takes IN.DAT
// from the folder given, keeps what it took as TAKEN<n>.DAT, and answers each
// exchange with the next scripted text as OUT.DAT. Ends when the script is
// done, or after 20 seconds.
//   fake_epos_service FOLDER ANSWER...
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  fs::path dir = argv[1];
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 2; i < argc; ++i) {
    fs::path in = dir / "IN.DAT";
    std::error_code ec;
    while (!fs::exists(in, ec)) {
      if (std::chrono::steady_clock::now() > end) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fs::path taken = dir / ("TAKEN" + std::to_string(i - 1) + ".DAT");
    fs::rename(in, taken, ec);
    if (ec) return 3;
    fs::path tmp = dir / "OUT.TMP";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << argv[i];
    }
    fs::rename(tmp, dir / "OUT.DAT", ec);
    // The driver deletes OUT.DAT once it has read it.
    while (fs::exists(dir / "OUT.DAT", ec)) {
      if (std::chrono::steady_clock::now() > end) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return 0;
}
