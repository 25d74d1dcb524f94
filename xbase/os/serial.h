// A serial port through termios, for modems and devices: opened by a device
// path or a Windows port name ("COM1", mapped by a setting), set to a speed,
// parity, data and stop bits ("9600,n,8,1"), raw bytes in both directions
// (NUL bytes kept), DTR and RTS controlled, and "read what is waiting" with a
// time-out. The port is closed by close() or the destructor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xb::os {

struct SerialSettings {
  int baud = 9600;
  char parity = 'N';  // 'N', 'E', 'O'
  int dataBits = 8;   // 5 to 8
  int stopBits = 1;   // 1 or 2
};
// "9600,n,8,1"; nullopt for text that does not parse or a speed termios lacks.
std::optional<SerialSettings> parseSerialSettings(std::string_view text);

// "COM1" etc. to a device: the setting made by setPortDevice, else
// /dev/ttyS<n-1>. Any other name is taken as a device path.
void setPortDevice(std::string_view portName, std::string_view device);
std::string portDevice(std::string_view portName);

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens and sets the line; with `dtr` DTR (and RTS) are raised. A device
  // without modem lines (a pseudo terminal) opens all the same. False with
  // error() when the device cannot be opened or set; the port stays closed.
  bool open(std::string_view portName, const SerialSettings& settings = {}, bool dtr = true);
  bool isOpen() const { return fd_ >= 0; }
  void close();
  const std::string& error() const { return error_; }

  // False when the device has no such line (or is closed).
  bool setDtr(bool on);
  bool setRts(bool on);

  // Writes all bytes and waits until they are sent; false on failure.
  bool write(std::string_view bytes);
  // The number of bytes waiting to be read.
  int waiting() const;
  // Waits up to `timeoutMs` for bytes to arrive, then takes everything that
  // is waiting; "" when nothing came in time (or on an error, see error()).
  std::string readWaiting(int timeoutMs);

 private:
  bool modemLine(int bit, bool on);
  int fd_ = -1;
  std::string error_;
};

}  // namespace xb::os
