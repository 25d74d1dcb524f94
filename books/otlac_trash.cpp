// Local layers of the printing object: the desktop trash (the freedesktop
// home trash layout) and raw print output (a CUPS raw queue or a file).
//
// Trash layout: <trash>/files/<name> holds the file, <trash>/info/<name>.trashinfo
// says where it came from:
//   [Trash Info]
//   Path=<absolute path, percent-encoded>
//   DeletionDate=YYYY-MM-DDThh:mm:ss   (local time)
// The info file is created first with O_EXCL (that reserves the name), then
// the file is renamed into files/; when the rename fails the info file is
// removed again.
#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "books/otlac.h"

namespace trav {

namespace fs = std::filesystem;

namespace {

// A relative or empty XDG_DATA_HOME is passed over and HOME decides; with HOME unset or empty as
// well, the result is /tmp/.local/share/Trash.
std::string trashFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/Trash";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/Trash";
}

// Works byte by byte, so a multi-byte UTF-8 letter becomes several escapes. The slash stays plain
// to keep the path readable: "/a b" gives "/a%20b", the space 0x20 splitting into digits 2 and 0.
std::string percentEncoded(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: bytes from 0x80 up would be negative as plain char and would index
  // outside hex.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool moveFile(const fs::path& from, const fs::path& to, std::string& why) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  // Only a move across file systems is worth a copy; any other rename error is final and leaves
  // the source where it was.
  if (errno != EXDEV) {
    why = std::strerror(errno);
    return false;
  }
  // Another file system: copy beside, then remove the original.
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (ec) {
    fs::remove_all(to, ec);
    why = ec.message();
    return false;
  }
  fs::remove_all(from, ec);
  return true;
}

}  // namespace

// Nothing happens to the source until moveFile runs, so every earlier failure returns with it
// still in place. The error pointer may be null; the result then tells only success or failure.
bool moveToTrash(const std::string& path, std::string* error) {
  std::string why;
  std::error_code ec;
  fs::path src = fs::absolute(path, ec);
  // symlink_status looks at the link itself, so a dangling symbolic link still counts as an
  // existing file.
  if (ec || !fs::exists(fs::symlink_status(src, ec))) {
    if (error) *error = "no such file: " + path;
    return false;
  }
  fs::path trash = trashFolder();
  // Folders that already exist are no error. One that could not be made shows up later, as a
  // failing open or rename.
  fs::create_directories(trash / "files", ec);
  fs::create_directories(trash / "info", ec);
  ::chmod(trash.c_str(), 0700);
  std::string stem = src.filename().string();
  for (int n = 1; n < 10000; ++n) {
    // The first try keeps the plain name; later ones put the counter before the extension:
    // report.pdf, report.2.pdf, report.3.pdf.
    std::string name = n == 1 ? stem : fs::path(stem).stem().string() + "." + std::to_string(n) + fs::path(stem).extension().string();
    fs::path info = trash / "info" / (name + ".trashinfo");
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // EEXIST means the name is already reserved, perhaps by another process at this moment, so
      // the next one is tried. Other errors would repeat for every name and end the call.
      if (errno == EEXIST) continue;
      if (error) *error = std::strerror(errno);
      return false;
    }
    // A file can lie in files/ without its info file. The rename would replace it silently, so the
    // fresh reservation is given up and the next name tried.
    if (fs::exists(fs::symlink_status(trash / "files" / name, ec))) {
      ::close(fd);
      ::unlink(info.c_str());
      continue;
    }
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string text = "[Trash Info]\nPath=" + percentEncoded(src.lexically_normal().string()) + "\nDeletionDate=" + date + "\n";
    // The text is synced to disk before the file moves, so a trashed file does not end up without
    // its record of origin. A short write counts as a failure.
    bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A failed write skips moveFile and leaves why empty, which is why the message below depends
    // on written.
    if (!written || !moveFile(src, trash / "files" / name, why)) {
      ::unlink(info.c_str());
      if (error) *error = written ? why : std::string("cannot write the trash information");
      return false;
    }
    return true;
  }
  if (error) *error = "no free name in the trash";
  return false;
}

namespace {

// Sends bytes unfiltered as one document of one CUPS job. The job is created by the first write()
// or finish(), not by the constructor, so an object that is never used leaves nothing in the
// queue.
class CupsRaw final : public RawOutput {
 public:
  CupsRaw(std::string queue, std::string title) : queue_(std::move(queue)), title_(std::move(title)) {}
  ~CupsRaw() override {
    // A job opened but never finished is cancelled, so half-sent output does not stay in the
    // queue.
    if (job_ > 0 && !done_) cupsCancelJob(queue_.c_str(), job_);
  }
  bool write(const std::string& bytes) override {
    if (!start()) return false;
    return cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE;
  }
  bool finish() override {
    if (!start()) return false;
    done_ = true;
    return cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str()) == IPP_STATUS_OK;
  }

 private:
  bool start() {
    if (job_ > 0) return true;
    if (failed_) return false;
    if (queue_.empty()) {
      // An empty queue name means the default printer. cupsGetDefault returns null when there is
      // none, and the output then fails for good.
      const char* d = cupsGetDefault();
      if (d) queue_ = d;
    }
    if (queue_.empty()) return !(failed_ = true);
    job_ = cupsCreateJob(CUPS_HTTP_DEFAULT, queue_.c_str(), title_.c_str(), 0, nullptr);
    if (job_ <= 0 || cupsStartDocument(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, title_.c_str(), CUPS_FORMAT_RAW, 1) !=
                         HTTP_STATUS_CONTINUE) {
      failed_ = true;
      return false;
    }
    return true;
  }
  std::string queue_, title_;
  int job_ = 0;
  bool failed_ = false, done_ = false;
};

class FileRaw final : public RawOutput {
 public:
  // Append mode keeps what the file already holds. A failed open is not reported here; it shows as
  // false from the first write() or finish().
  explicit FileRaw(const std::string& path) : out_(path, std::ios::binary | std::ios::app) {}
  bool write(const std::string& bytes) override {
    out_.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out_);
  }
  bool finish() override {
    // Bytes may still sit in the stream buffer, so a full disk may show only at this flush.
    out_.flush();
    return bool(out_);
  }

 private:
  std::ofstream out_;
};

}  // namespace

std::unique_ptr<RawOutput> cupsRawOutput(const std::string& queue, const std::string& title) {
  return std::make_unique<CupsRaw>(queue, title);
}

std::unique_ptr<RawOutput> fileRawOutput(const std::string& path) { return std::make_unique<FileRaw>(path); }

}  // namespace trav
