// Test peers of the FTP client: a loopback FTP server (pyftpdlib under
// Debian's Python) with a few deliberate quirks, a loopback HTTP server that
// keeps every request's exact bytes, and a form whose progress properties
// record what they were set to. Servers run in their own process group and
// are killed with it when the guard ends, also when a test fails.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transfer/ftp_internet.h"
#include "xbase/net/tests/test_support.h"
#include "xbase/testing/testing.h"
#include "xbase/vars/object.h"

namespace ftptest {

// FTP server: PORT ROOT USER PASSWORD. Listings are in name order. Quirks:
// a file whose name begins with "small" is listed one byte smaller than it
// is, one beginning with "big" 1000 bytes larger; a folder named "evil" also
// lists "../evil.txt"; uploads into a folder named "locked" are refused; a
// file beginning with "cut" is sent only half (the connection then closes).
inline const char* kFtpServer = R"PY(
import logging, os, sys, tempfile
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

class FS(AbstractedFS):
    def listdir(self, path):
        names = sorted(os.listdir(path))
        if os.path.basename(path.rstrip('/')) == 'evil':
            names.insert(0, '../evil.txt')
        return names

    def stat(self, path):
        st = os.stat(path)
        name = os.path.basename(path)
        delta = -1 if name.startswith('small') else 1000 if name.startswith('big') else 0
        if delta:
            st = os.stat_result((st.st_mode, st.st_ino, st.st_dev, st.st_nlink, st.st_uid, st.st_gid,
                                 st.st_size + delta, int(st.st_atime), int(st.st_mtime), int(st.st_ctime)))
        return st

    lstat = stat

    def open(self, filename, mode):
        if 'r' in mode and os.path.basename(filename).startswith('cut'):
            with open(filename, 'rb') as f:
                data = f.read()
            t = tempfile.NamedTemporaryFile(delete=False)
            t.write(data[:len(data) // 2])
            t.close()
            fh = open(t.name, mode)
            os.unlink(t.name)
            return fh
        return super().open(filename, mode)

class Handler(FTPHandler):
    def ftp_STOR(self, file, mode='w'):
        if '/locked/' in file:
            self.respond('550 Not allowed here.')
            return
        return super().ftp_STOR(file, mode)

port, root, user, password = sys.argv[1:5]
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm='elradfmwMT')
Handler.authorizer = auth
Handler.abstracted_fs = FS
Handler.auth_failed_timeout = 0.1
Handler.use_sendfile = False
Handler.permit_foreign_addresses = False
logging.basicConfig(level=logging.INFO)
server = FTPServer(('127.0.0.1', int(port)), Handler)
print('ready', flush=True)
server.serve_forever()
)PY";

// HTTP server: PORT OUTDIR. Stores request N as OUTDIR/reqNNN.bin, exactly as
// received (up to the empty line). By the last part of the requested path:
// "missing*" answers 404 with a page, "big*" 200 with kBigSize bytes,
// "stall*" never answers, anything else 200 with kBody.
inline const char* kHttpServer = R"PY(
import os, socket, sys, threading, time
port, out = int(sys.argv[1]), sys.argv[2]
BODY = b'first line\r\n\r\nafter an empty line\r\n'
BIG = bytes(range(256)) * 800
lock = threading.Lock()
count = [0]

def handle(c):
    try:
        c.settimeout(10)
        data = b''
        while b'\r\n\r\n' not in data:
            chunk = c.recv(65536)
            if not chunk:
                break
            data += chunk
        with lock:
            count[0] += 1
            n = count[0]
        with open(os.path.join(out, 'req%03d.bin' % n), 'wb') as f:
            f.write(data)
        line = data.split(b'\r\n', 1)[0].decode('latin-1')
        parts = line.split(' ')
        target = parts[1] if len(parts) > 1 else '/'
        name = target.rsplit('/', 1)[-1]
        if name.startswith('stall'):
            time.sleep(60)
            return
        if name.startswith('missing'):
            status, body = b'404 Not Found', b'<html>no such file</html>'
        elif name.startswith('big'):
            status, body = b'200 OK', BIG
        else:
            status, body = b'200 OK', BODY
        c.sendall(b'HTTP/1.0 ' + status + b'\r\nContent-Type: application/octet-stream\r\nContent-Length: ' +
                  str(len(body)).encode() + b'\r\nConnection: close\r\n\r\n' + body)
    except OSError:
        pass
    finally:
        c.close()

srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', port))
srv.listen(16)
print('ready', flush=True)
while True:
    c, _ = srv.accept()
    threading.Thread(target=handle, args=(c,), daemon=True).start()
)PY";

inline const std::string kBody = "first line\r\n\r\nafter an empty line\r\n";
inline constexpr size_t kBigSize = 256 * 800;

// Starts a server script from `dir` (written there first); false when it did
// not come up.
inline bool startScript(xbtest::Server& server, const xbtest::TempDir& dir, const std::string& name,
                        const char* script, std::vector<std::string> args) {
  std::string path = dir.str(name + ".py");
  xbtest::writeFile(path, script);
  std::vector<std::string> argv{xbtest::kPython, path};
  argv.insert(argv.end(), args.begin(), args.end());
  return server.start(argv, dir.str(name + ".log"));
}

namespace {

// A form with the progress properties of the communication form; each setting
// is recorded, and `onProgress` runs after a change of `nteplomer`.
class ProgressForm : public xb::Object {
 public:
  double nteplomer = 0;
  double nteplomercelkom = 100;
  std::vector<std::pair<std::string, double>> seen;
  std::function<void()> onProgress;
  XB_OBJECT_CLASS();
};

XB_DEFINE_CLASS(ProgressForm, xb::Object, b) {
  b.prop("nteplomer", &ProgressForm::nteplomer).prop("nteplomercelkom", &ProgressForm::nteplomercelkom);
  b.method("nteplomer_assign", [](ProgressForm& f, std::vector<xb::Value>& a) {
    f.nteplomer = a.at(0).toDouble();
    f.seen.emplace_back("nteplomer", f.nteplomer);
    if (f.onProgress) f.onProgress();
    return xb::Value::logical(true);
  });
  b.method("nteplomercelkom_assign", [](ProgressForm& f, std::vector<xb::Value>& a) {
    f.nteplomercelkom = a.at(0).toDouble();
    f.seen.emplace_back("nteplomercelkom", f.nteplomercelkom);
    return xb::Value::logical(true);
  });
}

}  // namespace

}  // namespace ftptest
