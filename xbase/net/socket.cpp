#include "xbase/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xb::net {

const char* faultName(Fault f) {
  switch (f) {
    case Fault::None: return "none";
    case Fault::Setting: return "setting";
    case Fault::Connect: return "connect";
    case Fault::Timeout: return "timeout";
    case Fault::Login: return "login";
    case Fault::HostKey: return "host key";
    case Fault::Tls: return "tls";
    case Fault::NotFound: return "not found";
    case Fault::Refused: return "refused";
    case Fault::HttpStatus: return "http status";
    case Fault::Redirects: return "redirects";
    case Fault::Cancelled: return "cancelled";
    case Fault::LocalFile: return "local file";
    case Fault::Protocol: return "protocol";
    case Fault::Partial: return "partial";
  }
  return "?";
}

std::string redact(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  size_t p = 0;
  while ((p = text.find(secret, p)) != std::string::npos) {
    text.replace(p, secret.size(), "***");
    p += 3;
  }
  return text;
}

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// Waits for `events` on fd until the deadline; 1 ready, 0 timed out, -1 error.
int waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, remainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r == 0 ? 0 : 1;
  }
}

// TLS writes go through write(2), which raises SIGPIPE on a closed peer; the
// signal is held back and swallowed while one of our writes runs.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{0, 0};
        sigtimedwait(&set_, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t set_, old_;
  bool wasPending_ = false;
};

std::string sslErrors() {
  std::string out;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

}  // namespace

struct TcpSocket::Impl {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;

  void closeAll() {
    if (ssl) {
      SigpipeGuard guard;
      SSL_shutdown(ssl);  // best effort: a peer that is gone does not matter
      SSL_free(ssl);
      ssl = nullptr;
    }
    if (ctx) {
      SSL_CTX_free(ctx);
      ctx = nullptr;
    }
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Impl() { closeAll(); }
};

TcpSocket::TcpSocket() : d_(std::make_unique<Impl>()) {}
TcpSocket::~TcpSocket() = default;
TcpSocket::TcpSocket(TcpSocket&&) noexcept = default;
TcpSocket& TcpSocket::operator=(TcpSocket&&) noexcept = default;

bool TcpSocket::isOpen() const { return d_ && d_->fd >= 0; }
bool TcpSocket::isTls() const { return d_ && d_->ssl; }
void TcpSocket::close() {
  if (d_) d_->closeAll();
}

Status TcpSocket::connect(const std::string& host, int port, int timeoutMs) {
  close();
  if (!d_) d_ = std::make_unique<Impl>();
  if (host.empty() || port <= 0 || port > 65535)
    return Status::failure(Fault::Setting, "no host or port to connect to");
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int g = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (g != 0) return Status::failure(Fault::Connect, "unknown host " + host + ": " + gai_strerror(g), g);
  Status last = Status::failure(Fault::Connect, "no address for " + host);
  for (addrinfo* a = list; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      last = Status::failure(Fault::Connect, std::string("socket: ") + std::strerror(errno), errno);
      continue;
    }
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r < 0 && errno != EINPROGRESS) {
      int e = errno;
      ::close(fd);
      last = Status::failure(Fault::Connect, "connect to " + host + ":" + service + ": " + std::strerror(e), e);
      continue;
    }
    if (r < 0) {
      int w = waitFor(fd, POLLOUT, deadline);
      if (w == 0) {
        ::close(fd);
        last = Status::failure(Fault::Timeout, "connect to " + host + ":" + service + " timed out", ETIMEDOUT);
        break;  // the time is used up for every further address too
      }
      int e = 0;
      socklen_t len = sizeof e;
      if (w < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) < 0 || e != 0) {
        if (e == 0) e = errno;
        ::close(fd);
        last = Status::failure(Fault::Connect, "connect to " + host + ":" + service + ": " + std::strerror(e), e);
        continue;
      }
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    d_->fd = fd;
    ::freeaddrinfo(list);
    return {};
  }
  ::freeaddrinfo(list);
  return last;
}

Status TcpSocket::send(std::string_view data, int timeoutMs) {
  if (!isOpen()) return Status::failure(Fault::Setting, "socket is not connected");
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n;
    short want = POLLOUT;
    if (d_->ssl) {
      SigpipeGuard guard;
      int k = SSL_write(d_->ssl, data.data() + done, int(std::min<size_t>(data.size() - done, 1 << 20)));
      if (k > 0) {
        done += size_t(k);
        continue;
      }
      int e = SSL_get_error(d_->ssl, k);
      if (e == SSL_ERROR_WANT_READ) want = POLLIN;
      else if (e != SSL_ERROR_WANT_WRITE) return Status::failure(Fault::Connect, "TLS send failed: " + sslErrors(), e);
      n = -1;
    } else {
      n = ::send(d_->fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return Status::failure(Fault::Connect, std::string("send: ") + std::strerror(errno), errno);
    }
    int w = waitFor(d_->fd, want, deadline);
    if (w == 0) return Status::failure(Fault::Timeout, "send timed out", ETIMEDOUT);
    if (w < 0) return Status::failure(Fault::Connect, std::string("poll: ") + std::strerror(errno), errno);
  }
  return {};
}

Status TcpSocket::receive(char* buffer, size_t max, size_t& got, int timeoutMs) {
  got = 0;
  if (!isOpen()) return Status::failure(Fault::Setting, "socket is not connected");
  if (max == 0) return {};
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    short want = POLLIN;
    if (d_->ssl) {
      int k = SSL_read(d_->ssl, buffer, int(std::min<size_t>(max, 1 << 20)));
      if (k > 0) {
        got = size_t(k);
        return {};
      }
      int e = SSL_get_error(d_->ssl, k);
      if (e == SSL_ERROR_ZERO_RETURN) return {};
      if (e == SSL_ERROR_WANT_WRITE) want = POLLOUT;
      else if (e != SSL_ERROR_WANT_READ) {
        if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return {};  // closed without close_notify
        return Status::failure(Fault::Connect, "TLS receive failed: " + sslErrors(), e);
      }
    } else {
      ssize_t n = ::recv(d_->fd, buffer, max, 0);
      if (n >= 0) {
        got = size_t(n);
        return {};
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return Status::failure(Fault::Connect, std::string("receive: ") + std::strerror(errno), errno);
    }
    int w = waitFor(d_->fd, want, deadline);
    if (w == 0) return Status::failure(Fault::Timeout, "receive timed out", ETIMEDOUT);
    if (w < 0) return Status::failure(Fault::Connect, std::string("poll: ") + std::strerror(errno), errno);
  }
}

bool TcpSocket::readable(int timeoutMs) {
  if (!isOpen()) return false;
  if (d_->ssl && SSL_pending(d_->ssl) > 0) return true;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  return waitFor(d_->fd, POLLIN, deadline) == 1;
}

Status TcpSocket::startTls(const std::string& serverName, const TlsOptions& tls, int timeoutMs) {
  if (!isOpen()) return Status::failure(Fault::Setting, "socket is not connected");
  if (d_->ssl) return Status::failure(Fault::Setting, "connection is already TLS");
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto fail = [&](Fault f, std::string why) {
    close();
    return Status::failure(f, std::move(why));
  };
  d_->ctx = SSL_CTX_new(TLS_client_method());
  if (!d_->ctx) return fail(Fault::Tls, "TLS setup failed: " + sslErrors());
  SSL_CTX_set_min_proto_version(d_->ctx, TLS1_2_VERSION);
  if (tls.verifyPeer) {
    SSL_CTX_set_verify(d_->ctx, SSL_VERIFY_PEER, nullptr);
    int loaded = tls.caFile.empty() ? SSL_CTX_set_default_verify_paths(d_->ctx)
                                    : SSL_CTX_load_verify_locations(d_->ctx, tls.caFile.c_str(), nullptr);
    if (loaded != 1) return fail(Fault::Tls, "cannot load trusted certificates " + tls.caFile + ": " + sslErrors());
  }
  d_->ssl = SSL_new(d_->ctx);
  if (!d_->ssl) return fail(Fault::Tls, "TLS setup failed: " + sslErrors());
  SSL_set_fd(d_->ssl, d_->fd);
  in6_addr a6;
  in_addr a4;
  bool isIp = ::inet_pton(AF_INET, serverName.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, serverName.c_str(), &a6) == 1;
  if (!isIp && !serverName.empty()) SSL_set_tlsext_host_name(d_->ssl, serverName.c_str());
  if (tls.verifyPeer && !serverName.empty()) {
    X509_VERIFY_PARAM* param = SSL_get0_param(d_->ssl);
    if (isIp) X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str());
    else X509_VERIFY_PARAM_set1_host(param, serverName.c_str(), 0);
  }
  for (;;) {
    int r;
    {
      SigpipeGuard guard;
      r = SSL_connect(d_->ssl);
    }
    if (r == 1) break;
    int e = SSL_get_error(d_->ssl, r);
    short want;
    if (e == SSL_ERROR_WANT_READ) want = POLLIN;
    else if (e == SSL_ERROR_WANT_WRITE) want = POLLOUT;
    else {
      long v = SSL_get_verify_result(d_->ssl);
      std::string why = v != X509_V_OK ? std::string("certificate not trusted: ") + X509_verify_cert_error_string(v)
                                       : "TLS handshake failed: " + sslErrors();
      return fail(Fault::Tls, why);
    }
    int w = waitFor(d_->fd, want, deadline);
    if (w == 0) return fail(Fault::Timeout, "TLS handshake timed out");
    if (w < 0) return fail(Fault::Tls, "TLS handshake failed");
  }
  return {};
}

}  // namespace xb::net
