#include "xbase/archive/zip_archive.h"

#include "xbase/archive/fs_util.h"
#include "xbase/archive/winzip_aes.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <system_error>

namespace fs = std::filesystem;

namespace xb::archive {

namespace {

std::string zipErrorText(zip_t* z) {
  zip_error_t* e = zip_get_error(z);
  return e ? zip_error_strerror(e) : "unknown ZIP error";
}

int zipErrorCode(zip_t* z) {
  zip_error_t* e = zip_get_error(z);
  return e ? zip_error_code_zip(e) : ZIP_ER_INTERNAL;
}

std::uint16_t methodOf(ZipEncryption m) {
  switch (m) {
    case ZipEncryption::Aes128: return ZIP_EM_AES_128;
    case ZipEncryption::Aes192: return ZIP_EM_AES_192;
    case ZipEncryption::Aes256: return ZIP_EM_AES_256;
    case ZipEncryption::None: break;
  }
  return ZIP_EM_NONE;
}

}  // namespace

struct ZipCallbacks {
  static void progress(zip_t*, double fraction, void* ud) {
    auto* w = static_cast<ZipWriter*>(ud);
    if (w->progress_ && *w->progress_ && !w->cancelled_) {
      auto done = static_cast<std::uint64_t>(fraction * static_cast<double>(w->totalBytes_));
      if (!(*w->progress_)(done, w->totalBytes_)) w->cancelled_ = true;
    }
  }
  static int cancel(zip_t*, void* ud) { return static_cast<ZipWriter*>(ud)->cancelled_ ? 1 : 0; }
};

// ---- writing ----

ZipWriter::ZipWriter() = default;

ZipWriter::~ZipWriter() {
  if (zip_) zip_discard(zip_);
}

bool ZipWriter::fail(const std::string& text) {
  error_ = text;
  return false;
}

bool ZipWriter::create(const std::string& path) {
  if (zip_) zip_discard(zip_);
  zip_ = nullptr;
  path_ = path;
  entries_ = 0;
  totalBytes_ = 0;
  buffers_.clear();
  cancelled_ = false;
  error_.clear();
  int code = 0;
  zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip_) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string t = zip_error_strerror(&e);
    zip_error_fini(&e);
    return fail("cannot create " + path + ": " + t);
  }
  return true;
}

bool ZipWriter::setPassword(const std::string& password, ZipEncryption method) {
  if (password.empty() || method == ZipEncryption::None) {
    password_.clear();
    method_ = ZIP_EM_NONE;
    return true;
  }
  std::uint16_t m = methodOf(method);
  if (!zip_encryption_method_supported(m, 1)) return fail("this libzip cannot write AES-encrypted entries");
  password_ = password;
  method_ = m;
  return true;
}

bool ZipWriter::applyEncryption(std::int64_t index) {
  if (method_ == ZIP_EM_NONE) return true;
  if (zip_file_set_encryption(zip_, static_cast<zip_uint64_t>(index), method_, password_.c_str()) != 0)
    return fail("cannot encrypt entry: " + zipErrorText(zip_));
  return true;
}

bool ZipWriter::addFile(const std::string& diskPath, const std::string& entryName) {
  if (!zip_) return fail("no archive is open");
  struct stat st {};
  if (::stat(diskPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("cannot read file " + diskPath);
  zip_source_t* src = zip_source_file(zip_, diskPath.c_str(), 0, -1);
  if (!src) return fail("cannot read file " + diskPath + ": " + zipErrorText(zip_));
  zip_int64_t idx = zip_file_add(zip_, entryName.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return fail("cannot add " + entryName + ": " + zipErrorText(zip_));
  }
  ++entries_;
  totalBytes_ += static_cast<std::uint64_t>(st.st_size);
  return applyEncryption(idx);
}

bool ZipWriter::addMemory(const std::string& entryName, std::string data) {
  if (!zip_) return fail("no archive is open");
  buffers_.push_back(std::move(data));
  const std::string& b = buffers_.back();
  zip_source_t* src = zip_source_buffer(zip_, b.data(), b.size(), 0);
  if (!src) return fail("cannot add " + entryName + ": " + zipErrorText(zip_));
  zip_int64_t idx = zip_file_add(zip_, entryName.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return fail("cannot add " + entryName + ": " + zipErrorText(zip_));
  }
  ++entries_;
  totalBytes_ += b.size();
  return applyEncryption(idx);
}

bool ZipWriter::addFolder(const std::string& folder, const std::string& mask, bool recursive,
                          const std::string& prefix) {
  if (!zip_) return fail("no archive is open");
  std::vector<detail::FolderFile> files;
  std::string err;
  if (!detail::listFolder(folder, mask, recursive, files, err)) return fail(err);
  std::string pre = prefix;
  while (!pre.empty() && pre.back() == '/') pre.pop_back();
  for (const auto& f : files) {
    std::string name = pre.empty() ? f.relative : pre + "/" + f.relative;
    if (f.directory) {
      if (zip_dir_add(zip_, name.c_str(), ZIP_FL_ENC_UTF_8) < 0 && zipErrorCode(zip_) != ZIP_ER_EXISTS)
        return fail("cannot add folder " + name + ": " + zipErrorText(zip_));
      continue;
    }
    if (!addFile(f.path, name)) return false;
  }
  return true;
}

bool ZipWriter::commit(const Progress& progress) {
  if (!zip_) return fail("no archive is open");
  if (entries_ == 0) {
    zip_discard(zip_);
    zip_ = nullptr;
    return fail("nothing to pack into " + path_);
  }
  progress_ = &progress;
  cancelled_ = false;
  if (progress) {
    zip_register_progress_callback_with_state(zip_, 0.001, &ZipCallbacks::progress, nullptr, this);
    zip_register_cancel_callback_with_state(zip_, &ZipCallbacks::cancel, nullptr, this);
  }
  int r = zip_close(zip_);
  progress_ = nullptr;
  if (r != 0) {
    std::string t = zipErrorText(zip_);
    zip_discard(zip_);
    zip_ = nullptr;
    return fail(cancelled_ ? "packing cancelled" : "cannot write " + path_ + ": " + t);
  }
  zip_ = nullptr;
  if (progress && !cancelled_) progress(totalBytes_, totalBytes_);
  return true;
}

// ---- reading ----

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() { close(); }

void ZipReader::close() {
  if (zip_) zip_discard(zip_);
  zip_ = nullptr;
  entries_.clear();
}

bool ZipReader::fail(const std::string& text) {
  error_ = text;
  return false;
}

bool ZipReader::open(const std::string& path) {
  close();
  path_ = path;
  error_.clear();
  int code = 0;
  zip_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!zip_) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string t = zip_error_strerror(&e);
    zip_error_fini(&e);
    return fail("cannot open " + path + ": " + t);
  }
  zip_int64_t n = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    ZipEntry e;
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      close();
      return fail("damaged archive " + path + ": " + std::to_string(i));
    }
    e.name = st.name ? st.name : "";
    if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) e.compressedSize = st.comp_size;
    if (st.valid & ZIP_STAT_MTIME) e.modified = st.mtime;
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    e.directory = !e.name.empty() && e.name.back() == '/';
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(zip_, static_cast<zip_uint64_t>(i), 0, &opsys, &attr) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK)
      e.symlink = true;
    entries_.push_back(e);
  }
  return true;
}

void ZipReader::setPassword(const std::string& password) { password_ = password; }

bool ZipReader::hasEncrypted() const {
  for (const auto& e : entries_)
    if (e.encrypted) return true;
  return false;
}

std::int64_t ZipReader::find(const std::string& name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return static_cast<std::int64_t>(i);
  return -1;
}

namespace {

// Opens an entry with the password; the error text distinguishes a wrong or
// missing password from damage.
zip_file_t* openEntry(zip_t* z, std::size_t index, const std::string& password, std::string& err,
                      zip_flags_t flags = 0) {
  zip_file_t* f = zip_fopen_index_encrypted(z, index, flags, password.empty() ? nullptr : password.c_str());
  if (!f) {
    int c = zipErrorCode(z);
    if (c == ZIP_ER_WRONGPASSWD)
      err = "wrong password";
    else if (c == ZIP_ER_NOPASSWD)
      err = "a password is required";
    else
      err = zipErrorText(z);
  }
  return f;
}

using Sink = std::function<bool(const char*, std::size_t)>;

bool readPlain(zip_file_t* f, std::string& err, const Sink& sink) {
  std::vector<char> buf(1 << 16);
  bool ok = true;
  while (true) {
    zip_int64_t r = zip_fread(f, buf.data(), buf.size());
    if (r < 0) {
      zip_error_t* e = zip_file_get_error(f);
      err = e ? zip_error_strerror(e) : "read error";
      ok = false;
      break;
    }
    if (r == 0) break;
    if (!sink(buf.data(), static_cast<std::size_t>(r))) {
      ok = false;
      break;
    }
  }
  if (zip_fclose(f) != 0 && ok) {
    err = "damaged entry (check failed)";
    ok = false;
  }
  return ok;
}

// Entries in the second WinZip AES form carry no CRC (the field is 0) and
// rely on the authentication code alone; this libzip still checks the CRC
// and refuses them. They are read here without the CRC: deflated data is
// taken decrypted (libzip checks the authentication code) and inflated by
// zlib, stored data is decrypted by our own reader.
bool readWithoutCrc(zip_t* z, std::size_t index, const zip_stat_t& st, const std::string& password, std::string& err,
                    const Sink& sink) {
  if (st.comp_method == ZIP_CM_STORE) {
    zip_file_t* f = zip_fopen_index_encrypted(z, index, ZIP_FL_ENCRYPTED, nullptr);
    if (!f) {
      err = zipErrorText(z);
      return false;
    }
    int bits = st.encryption_method == ZIP_EM_AES_128 ? 128 : st.encryption_method == ZIP_EM_AES_192 ? 192 : 256;
    // libzip compares the raw bytes with the absent CRC at their end; that
    // verdict is void here, the authentication code below decides.
    std::string raw;
    std::vector<char> buf(1 << 16);
    while (true) {
      zip_int64_t r = zip_fread(f, buf.data(), buf.size());
      if (r <= 0) {
        zip_error_t* e = zip_file_get_error(f);
        if (r < 0 && !(e && zip_error_code_zip(e) == ZIP_ER_CRC && raw.size() == st.comp_size)) {
          err = e ? zip_error_strerror(e) : "read error";
          zip_fclose(f);
          return false;
        }
        break;
      }
      raw.append(buf.data(), static_cast<std::size_t>(r));
    }
    zip_fclose(f);
    if (raw.size() != st.comp_size) {
      err = "damaged entry (length)";
      return false;
    }
    std::string plain;
    if (!detail::decryptWinZipAes(password, bits, raw, plain, err)) return false;
    if (plain.size() != st.size) {
      err = "damaged entry (length)";
      return false;
    }
    return sink(plain.data(), plain.size());
  }
  if (st.comp_method != ZIP_CM_DEFLATE) {
    err = "unsupported compression method " + std::to_string(st.comp_method);
    return false;
  }
  zip_file_t* f = openEntry(z, index, password, err, ZIP_FL_COMPRESSED);
  if (!f) return false;
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
    zip_fclose(f);
    err = "zlib cannot start";
    return false;
  }
  std::vector<char> out(1 << 16);
  std::uint64_t produced = 0;
  bool ended = false;
  bool ok = readPlain(f, err, [&](const char* p, std::size_t n) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    zs.avail_in = static_cast<uInt>(n);
    while (zs.avail_in > 0 && !ended) {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        err = "damaged compressed data";
        return false;
      }
      std::size_t got = out.size() - zs.avail_out;
      produced += got;
      if (got && !sink(out.data(), got)) return false;
      if (rc == Z_STREAM_END) ended = true;
      if (rc == Z_OK && got == 0 && zs.avail_in > 0 && zs.avail_out > 0) {
        err = "damaged compressed data";
        return false;
      }
    }
    return true;
  });
  // Drain what zlib still holds.
  while (ok && !ended) {
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_FINISH);
    std::size_t got = out.size() - zs.avail_out;
    produced += got;
    if (got && !sink(out.data(), got)) ok = false;
    if (rc == Z_STREAM_END) ended = true;
    else if (got == 0) break;
  }
  inflateEnd(&zs);
  if (ok && (!ended || produced != st.size)) {
    err = "damaged compressed data";
    ok = false;
  }
  return ok;
}

// Reads an entry through, handing each chunk to `sink`; false on damage
// (a failed CRC or authentication code) with `err`.
bool readEntry(zip_t* z, std::size_t index, const std::string& password, std::string& err, const Sink& sink) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, index, 0, &st) != 0) {
    err = zipErrorText(z);
    return false;
  }
  const bool aes = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                   (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
                    st.encryption_method == ZIP_EM_AES_256);
  if (aes && (st.valid & ZIP_STAT_CRC) && st.crc == 0 && st.size > 0)
    return readWithoutCrc(z, index, st, password, err, sink);
  zip_file_t* f = openEntry(z, index, password, err);
  if (!f) return false;
  return readPlain(f, err, sink);
}

}  // namespace

bool ZipReader::verifyPassword() {
  if (!zip_) return fail("no archive is open");
  bool first = true;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].encrypted) continue;
    std::string err;
    if (first) {
      // Read the first through: the verifier alone lets one wrong password in 65536 pass.
      if (!readEntry(zip_, i, password_, err, [](const char*, std::size_t) { return true; }))
        return fail(err == "wrong password" || err == "a password is required" ? err : "wrong password or damaged entry: " + err);
      first = false;
      continue;
    }
    zip_file_t* f = openEntry(zip_, i, password_, err);
    if (!f) return fail(err);
    zip_fclose(f);
  }
  return true;
}

bool ZipReader::read(const std::string& entryName, std::string& out) {
  out.clear();
  if (!zip_) return fail("no archive is open");
  std::int64_t i = find(entryName);
  if (i < 0) return fail("no entry " + entryName);
  std::string err;
  if (!readEntry(zip_, static_cast<std::size_t>(i), password_, err, [&](const char* p, std::size_t n) {
        out.append(p, n);
        return true;
      })) {
    out.clear();
    return fail(entryName + ": " + err);
  }
  return true;
}

bool ZipReader::extractTo(const std::string& entryName, const std::string& target) {
  if (!zip_) return fail("no archive is open");
  std::int64_t i = find(entryName);
  if (i < 0 || entries_[static_cast<std::size_t>(i)].directory) return fail("no file entry " + entryName);
  detail::TempFile tmp(target);
  if (!tmp.ok()) return fail(tmp.error());
  std::string err;
  bool ok = readEntry(zip_, static_cast<std::size_t>(i), password_, err, [&](const char* p, std::size_t n) {
    if (!detail::writeAll(tmp.fd(), p, n)) {
      err = "cannot write " + target + ": " + detail::errnoText(errno);
      return false;
    }
    return true;
  });
  if (!ok) return fail(entryName + ": " + err);
  if (!tmp.commit()) return fail(tmp.error());
  detail::setModified(target, entries_[static_cast<std::size_t>(i)].modified);
  return true;
}

bool ZipReader::extractOne(std::size_t index, const std::string& root, const std::string& relative,
                           std::string& err) {
  const ZipEntry& e = entries_[index];
  if (e.directory) return detail::prepareParents(root, relative, true, err);
  if (!detail::prepareParents(root, relative, false, err)) return false;
  detail::TempFile tmp(root + "/" + relative);
  if (!tmp.ok()) {
    err = tmp.error();
    return false;
  }
  bool ok = readEntry(zip_, index, password_, err, [&](const char* p, std::size_t n) {
    if (!detail::writeAll(tmp.fd(), p, n)) {
      err = "cannot write " + relative + ": " + detail::errnoText(errno);
      return false;
    }
    return true;
  });
  if (!ok) return false;
  if (!tmp.commit()) {
    err = tmp.error();
    return false;
  }
  detail::setModified(tmp.finalPath(), e.modified);
  return true;
}

Result ZipReader::extractIndexes(const std::vector<std::size_t>& which, const std::string& folder,
                                 const Progress& progress) {
  Result r;
  if (!zip_) {
    r.error = "no archive is open";
    return r;
  }
  std::vector<std::string> rel(which.size());
  for (std::size_t k = 0; k < which.size(); ++k) {
    const ZipEntry& e = entries_[which[k]];
    std::string reason;
    if (e.symlink)
      r.rejected.push_back({e.name, "symbolic link"});
    else if (!safeEntryName(e.name, rel[k], reason))
      r.rejected.push_back({e.name, reason});
  }
  if (!r.rejected.empty()) {
    r.error = "unsafe entry in " + path_ + ": \"" + r.rejected.front().name + "\" (" + r.rejected.front().reason + ")";
    error_ = r.error;
    return r;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    r.error = "cannot create folder " + folder;
    error_ = r.error;
    return r;
  }
  std::string root = fs::absolute(folder, ec).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // A wrong password is found before anything is written.
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < which.size(); ++k) {
    const ZipEntry& e = entries_[which[k]];
    total += e.size;
    if (e.encrypted && !e.directory) {
      std::string err;
      zip_file_t* f = openEntry(zip_, which[k], password_, err);
      if (!f) {
        r.error = e.name + ": " + err;
        error_ = r.error;
        return r;
      }
      zip_fclose(f);
    }
  }
  std::uint64_t done = 0;
  for (std::size_t k = 0; k < which.size(); ++k) {
    std::string err;
    if (!extractOne(which[k], root, rel[k], err)) {
      r.error = entries_[which[k]].name + ": " + err;
      error_ = r.error;
      return r;
    }
    r.files.push_back(rel[k]);
    done += entries_[which[k]].size;
    if (progress && !progress(done, total)) {
      r.cancelled = true;
      r.error = "unpacking cancelled";
      error_ = r.error;
      return r;
    }
  }
  r.ok = true;
  return r;
}

Result ZipReader::extractAll(const std::string& folder, const Progress& progress) {
  std::vector<std::size_t> all(entries_.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return extractIndexes(all, folder, progress);
}

Result ZipReader::extract(const std::string& entryName, const std::string& folder) {
  std::int64_t i = find(entryName);
  if (i < 0) {
    Result r;
    r.error = "no entry " + entryName;
    error_ = r.error;
    return r;
  }
  return extractIndexes({static_cast<std::size_t>(i)}, folder, {});
}

}  // namespace xb::archive
