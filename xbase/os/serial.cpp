#include "xbase/os/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "xbase/os/text_fold.h"
#include "xbase/value/runtime.h"

namespace xb::os {

namespace {

struct PortMap {
  std::map<std::string, std::string> devices;  // folded port name -> device
};

speed_t speedOf(int baud) {
  switch (baud) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
  }
}

}  // namespace

std::optional<SerialSettings> parseSerialSettings(std::string_view text) {
  SerialSettings s;
  std::string t(text);
  int baud = 0, data = 0, stop = 0;
  char parity = 0;
  if (std::sscanf(t.c_str(), " %d , %c , %d , %d", &baud, &parity, &data, &stop) != 4) return std::nullopt;
  parity = char(parity >= 'a' ? parity - 32 : parity);
  if (speedOf(baud) == B0 || (parity != 'N' && parity != 'E' && parity != 'O') || data < 5 || data > 8 ||
      (stop != 1 && stop != 2))
    return std::nullopt;
  s.baud = baud;
  s.parity = parity;
  s.dataBits = data;
  s.stopBits = stop;
  return s;
}

void setPortDevice(std::string_view portName, std::string_view device) {
  rt().ext<PortMap>().devices[detail::fold(portName)] = std::string(device);
}

std::string portDevice(std::string_view portName) {
  std::string key = detail::fold(portName);
  auto& m = rt().ext<PortMap>().devices;
  if (auto it = m.find(key); it != m.end()) return it->second;
  if (key.size() > 3 && key.rfind("com", 0) == 0 && key.find_first_not_of("0123456789", 3) == std::string::npos) {
    int n = std::atoi(key.c_str() + 3);
    if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return std::string(portName);
}

SerialPort::~SerialPort() { close(); }

void SerialPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SerialPort::open(std::string_view portName, const SerialSettings& s, bool dtr) {
  close();
  error_.clear();
  std::string dev = portDevice(portName);
  int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = "cannot open the port " + dev + ": " + std::strerror(errno);
    return false;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    error_ = dev + " is not a serial port: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= s.dataBits == 5 ? CS5 : s.dataBits == 6 ? CS6 : s.dataBits == 7 ? CS7 : CS8;
  if (s.parity == 'E') tio.c_cflag |= PARENB;
  if (s.parity == 'O') tio.c_cflag |= PARENB | PARODD;
  if (s.stopBits == 2) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  speed_t sp = speedOf(s.baud);
  if (sp == B0 || ::cfsetispeed(&tio, sp) != 0 || ::cfsetospeed(&tio, sp) != 0 ||
      ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    error_ = "cannot set " + dev + " to " + std::to_string(s.baud) + " baud: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // A pseudo terminal has no modem lines; that is no reason to refuse it.
  setDtr(dtr);
  setRts(dtr);
  return true;
}

bool SerialPort::modemLine(int bit, bool on) {
  if (fd_ < 0) return false;
  return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}
bool SerialPort::setDtr(bool on) { return modemLine(TIOCM_DTR, on); }
bool SerialPort::setRts(bool on) { return modemLine(TIOCM_RTS, on); }

bool SerialPort::write(std::string_view bytes) {
  if (fd_ < 0) {
    error_ = "the port is not open";
    return false;
  }
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t w = ::write(fd_, bytes.data() + off, bytes.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 5000) <= 0) {
          error_ = "the port does not take more bytes";
          return false;
        }
        continue;
      }
      error_ = std::string("write to the port failed: ") + std::strerror(errno);
      return false;
    }
    off += size_t(w);
  }
  ::tcdrain(fd_);
  return true;
}

int SerialPort::waiting() const {
  if (fd_ < 0) return 0;
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) return 0;
  return n;
}

std::string SerialPort::readWaiting(int timeoutMs) {
  std::string out;
  if (fd_ < 0) {
    error_ = "the port is not open";
    return out;
  }
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0 || !(p.revents & POLLIN)) return out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) error_ = std::string("read from the port failed: ") + std::strerror(errno);
    break;
  }
  return out;
}

}  // namespace xb::os
