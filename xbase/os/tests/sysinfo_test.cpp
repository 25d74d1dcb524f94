#include "xbase/os/sysinfo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "os_test_util.h"
#include "xbase/os/files.h"
#include "xbase/os/hash.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::os;
using xb::os::testing::output;
using xb::os::testing::ScratchDir;
using xb::os::testing::writeFile;

TEST(SystemInfo, NamesAndVersionAgreeWithTheSystemTools) {
  ScratchDir d;
  std::string host = output({"hostname"}, d.path());
  EXPECT_EQ(computerName(), host.substr(0, host.find('.')));
  EXPECT_EQ(userName(), output({"id", "-un"}, d.path()));
  OsVersion v = osVersion();
  EXPECT_EQ(v.release, output({"uname", "-r"}, d.path()));
  EXPECT_EQ(v.name, output({"uname", "-s"}, d.path()));
  EXPECT_EQ(v.text.rfind(v.name + " " + std::to_string(v.major) + "." + std::to_string(v.minor) + " build ", 0), 0u);
  EXPECT_GT(v.major, 0);

  EXPECT_EQ(programFolder() + "/xb_os_tests", programPath());
  EXPECT_FALSE(homeFolder().empty());
}

TEST(SystemInfo, VolumeSerialComesFromTheFileSystemId) {
  RuntimeScope scope;
  ScratchDir d;
  // stat(1) prints the file system id as one hex number: the first word high.
  std::string hex = output({"stat", "-f", "-c", "%i", d.path()}, d.path());
  uint64_t fsid = std::strtoull(hex.c_str(), nullptr, 16);
  auto serial = volumeSerial(d.path());
  ASSERT_TRUE(serial);
  if (fsid != 0) {
    EXPECT_EQ(*serial, uint32_t(fsid >> 32) ^ uint32_t(fsid));
  }
  EXPECT_EQ(volumeSerial(d / "not/yet/there.txt").has_value(), false);
  setDrive('C', d.path());
  EXPECT_EQ(volumeSerial("C:\\"), serial);

  EXPECT_EQ(volumeSerialText(0x1234ABCDu), "1234-ABCD");
  EXPECT_EQ(volumeSerialText(0x0000000Fu), "0000-000F");
  EXPECT_EQ(volumeSerialNumberText(0x80000001u), "-2147483647");
  EXPECT_EQ(volumeSerialNumberText(1234u), "1234");
  EXPECT_EQ(volumeSerialNumberText(std::nullopt), "0");
}

TEST(SystemInfo, RawPrintingToAMissingQueueSaysSo) {
  std::string why;
  EXPECT_FALSE(printRaw("xb-no-such-queue", "\x1b@hello\n", "test", &why));
  EXPECT_NE(why.find("xb-no-such-queue"), std::string::npos) << why;
  EXPECT_FALSE(printRaw("", "x", "test", &why));
}

TEST(Shutdown, SignalsSetAFlagAndTheCallbackRunsWhenPolled) {
  std::vector<int> seen;
  ASSERT_TRUE(ShutdownHook::install([&](int sig) { seen.push_back(sig); }));
  EXPECT_FALSE(ShutdownHook::poll());

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  EXPECT_TRUE(seen.empty());  // nothing ran inside the handler
  EXPECT_TRUE(ShutdownHook::poll());
  EXPECT_EQ(seen, std::vector<int>{SIGTERM});
  EXPECT_FALSE(ShutdownHook::poll());

  // A signal from another process, as a logoff or a service stop sends it.
  RunResult r = runProgram({"sh", "-c", "kill -HUP \"$0\"", std::to_string(::getpid())}, 5000);
  ASSERT_TRUE(r.ok()) << r.error;
  auto t0 = std::chrono::steady_clock::now();
  while (!ShutdownHook::poll() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGHUP}));
  EXPECT_EQ(ShutdownHook::lastSignal(), SIGHUP);

  ShutdownHook::uninstall();
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // the previous handler is back
  EXPECT_FALSE(ShutdownHook::installed());
}

TEST(Digests, KnownVectorsAndFilesAgreeWithSha256sum) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(sha256("abc").size(), 32u);
  EXPECT_EQ(toHex(md5("abc")), md5Hex("abc"));

  ScratchDir d;
  std::string data;
  for (int i = 0; i < 300000; ++i) data.push_back(char((i * 131) ^ (i >> 7)));
  writeFile(d / "blob.bin", data);
  std::string sum = output({"sha256sum", d / "blob.bin"}, d.path());
  EXPECT_EQ(sha256FileHex(d / "blob.bin"), sum.substr(0, 64));
  EXPECT_EQ(sha256Hex(data), sum.substr(0, 64));
  EXPECT_FALSE(sha256FileHex(d / "missing"));
}
