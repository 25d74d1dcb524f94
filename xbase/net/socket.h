// xb::net::TcpSocket: a client TCP connection with bounded waits, optionally
// switched to TLS (at once, or later as STARTTLS does). Every wait has a limit
// in milliseconds; nothing blocks longer than the limit the caller gives.
// The header shows no system types: the descriptor and TLS state are private.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/net/status.h"

namespace xb::net {

struct TlsOptions {
  bool verifyPeer = true;   // check the certificate chain and the host name
  std::string caFile;       // PEM file of trusted CAs; empty: the system's store
};

class TcpSocket {
 public:
  TcpSocket();
  ~TcpSocket();
  TcpSocket(TcpSocket&&) noexcept;
  TcpSocket& operator=(TcpSocket&&) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Connects to host:port, trying each address the name resolves to, within
  // timeoutMs in all. Success leaves the socket open; failure leaves it closed
  // with Fault::Connect (refused, unknown host) or Fault::Timeout.
  Status connect(const std::string& host, int port, int timeoutMs);

  // Sends all of `data`, waiting at most timeoutMs for the peer to take each
  // part. On failure part of the data may have been sent; the socket stays open.
  Status send(std::string_view data, int timeoutMs);

  // Receives what is there, up to `max` bytes, waiting at most timeoutMs for the
  // first byte. `got` = 0 with success means the peer closed the connection.
  // Fault::Timeout when nothing came in time.
  Status receive(char* buffer, size_t max, size_t& got, int timeoutMs);

  // True when data (or the peer's close) is waiting; waits at most timeoutMs
  // (0 = a readiness test without waiting).
  bool readable(int timeoutMs);

  // Switches the open connection to TLS as a client. `serverName` is sent as
  // SNI and checked against the certificate (an IP address is checked as one).
  // Failure leaves the connection closed with Fault::Tls or Fault::Timeout.
  Status startTls(const std::string& serverName, const TlsOptions& tls, int timeoutMs);

  bool isOpen() const;
  bool isTls() const;
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace xb::net
