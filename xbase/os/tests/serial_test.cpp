// The serial port against a pair of pseudo terminals joined by socat: what one
// end writes at 9600,n,8,1 arrives at the other.
#include "xbase/os/serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "os_test_util.h"
#include "xbase/os/process.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::os;
using xb::os::testing::output;
using xb::os::testing::readFile;
using xb::os::testing::ScratchDir;

namespace {

int64_t msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// socat with two linked ptys; the child is killed by its destructor.
struct PtyPair {
  ScratchDir dir;
  ChildProcess socat;
  std::string a, b;
  bool start() {
    RunOptions o;
    o.stderrFile = dir / "socat.err";
    if (!socat.start({"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, o)) return false;
    auto t0 = std::chrono::steady_clock::now();
    while (msSince(t0) < 5000) {
      std::string err = readFile(dir / "socat.err");
      std::vector<std::string> names;
      for (size_t at = err.find("PTY is "); at != std::string::npos; at = err.find("PTY is ", at + 1)) {
        size_t from = at + 7, to = err.find_first_of(" \r\n", from);
        names.push_back(err.substr(from, to == std::string::npos ? std::string::npos : to - from));
      }
      if (names.size() >= 2 && err.find("starting data transfer loop") != std::string::npos) {
        a = names[0];
        b = names[1];
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

std::string readAtLeast(SerialPort& p, size_t n, int ms) {
  std::string got;
  auto t0 = std::chrono::steady_clock::now();
  while (got.size() < n && msSince(t0) < ms) got += p.readWaiting(100);
  return got;
}

}  // namespace

TEST(SerialPort, SettingsAndPortNames) {
  RuntimeScope scope;
  struct Case {
    const char* text;
    bool ok;
    int baud;
    char parity;
    int data, stop;
  } cases[] = {
      {"9600,n,8,1", true, 9600, 'N', 8, 1}, {" 19200 , E , 7 , 2", true, 19200, 'E', 7, 2},
      {"115200,o,8,1", true, 115200, 'O', 8, 1}, {"9601,n,8,1", false, 0, 0, 0, 0},
      {"9600,x,8,1", false, 0, 0, 0, 0},     {"9600,n,9,1", false, 0, 0, 0, 0},
      {"9600,n,8,3", false, 0, 0, 0, 0},     {"9600", false, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = parseSerialSettings(c.text);
    ASSERT_EQ(s.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(s->baud, c.baud);
    EXPECT_EQ(s->parity, c.parity);
    EXPECT_EQ(s->dataBits, c.data);
    EXPECT_EQ(s->stopBits, c.stop);
  }
  EXPECT_EQ(portDevice("COM1"), "/dev/ttyS0");
  EXPECT_EQ(portDevice("com4"), "/dev/ttyS3");
  setPortDevice("COM2", "/dev/ttyUSB0");
  EXPECT_EQ(portDevice("Com2"), "/dev/ttyUSB0");
  EXPECT_EQ(portDevice("/dev/ttyACM0"), "/dev/ttyACM0");

  SerialPort p;
  EXPECT_FALSE(p.open("/nonexistent/tty"));
  EXPECT_NE(p.error().find("/nonexistent/tty"), std::string::npos);
  EXPECT_FALSE(p.isOpen());
  EXPECT_FALSE(p.write("x"));
}

TEST(SerialPort, BytesCrossAPtyPairAndReadReturnsWithinItsTimeOut) {
  RuntimeScope scope;
  PtyPair pair;
  ASSERT_TRUE(pair.start()) << readFile(pair.dir / "socat.err");
  setPortDevice("COM3", pair.a);
  auto settings = parseSerialSettings("9600,n,8,1");
  ASSERT_TRUE(settings);
  SerialPort modem, device;
  ASSERT_TRUE(modem.open("COM3", *settings, true)) << modem.error();
  ASSERT_TRUE(device.open(pair.b, *settings, true)) << device.error();

  // The line really is set as asked: ask stty about our end.
  std::string line = output({"stty", "-F", pair.a, "-a"}, pair.dir.path());
  EXPECT_NE(line.find("speed 9600 baud"), std::string::npos) << line;
  std::vector<std::string> flags;
  std::istringstream words(line);
  for (std::string w; words >> w;) flags.push_back(w);
  for (const char* flag : {"cs8", "-parenb", "-cstopb", "-echo", "-icanon", "-ixon"})
    EXPECT_NE(std::find(flags.begin(), flags.end(), flag), flags.end()) << flag << " in " << line;

  // Nothing is waiting: the read comes back empty within its time.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(device.readWaiting(300), "");
  int64_t took = msSince(t0);
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 2000);
  EXPECT_EQ(device.waiting(), 0);

  // An AT command with a NUL and bytes above 127 arrives whole.
  std::string cmd = std::string("AT+CMGL=\"ALL\"\r\n\0\x1a\xff", 19);
  ASSERT_TRUE(modem.write(cmd)) << modem.error();
  EXPECT_EQ(readAtLeast(device, cmd.size(), 3000), cmd);
  std::string answer = "\r\nOK\r\n";
  ASSERT_TRUE(device.write(answer));
  EXPECT_EQ(readAtLeast(modem, answer.size(), 3000), answer);

  // A burst larger than one read is taken in full.
  std::string burst;
  for (int i = 0; i < 6000; ++i) burst.push_back(char('0' + i % 10));
  ASSERT_TRUE(modem.write(burst));
  EXPECT_EQ(readAtLeast(device, burst.size(), 5000), burst);
  EXPECT_EQ(device.readWaiting(50), "");
  modem.close();
  EXPECT_FALSE(modem.isOpen());
}
