#include "xbase/archive/cab_archive.h"

#include "xbase/archive/fs_util.h"

#include <fcntl.h>
#include <libgcab.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace xb::archive {

namespace {

// Worst-case sizes of the cabinet structures, for planning cabinets that
// stay within their limit even when the data does not compress at all.
constexpr std::uint64_t kHeaderBytes = 36;     // CFHEADER without reserve or set names
constexpr std::uint64_t kFolderBytes = 8;      // one CFFOLDER
constexpr std::uint64_t kFileBytes = 16 + 1;   // CFFILE and the name's terminating NUL
constexpr std::uint64_t kBlockData = 32768;    // uncompressed bytes per CFDATA block
constexpr std::uint64_t kBlockWorst = 32768 + 64;  // CFDATA header, "CK", stored-deflate framing, margin
// The format counts a cabinet's size and its offsets in 32 bits; stay well below.
constexpr std::uint64_t kFormatLimit = 0x7FF00000;
constexpr std::uint64_t kMinPart = 64 * 1024;  // a smaller tail goes to the next cabinet instead
constexpr std::uint64_t kStageInMemory = 32ull * 1024 * 1024;

constexpr const char* kListName = "~CABSET~.LST";
constexpr const char* kListMagic = "CABSET\t1";

std::string toCabName(std::string n) {
  std::replace(n.begin(), n.end(), '/', '\\');
  return n;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- the set list ----

struct PartRecord {
  std::string entry;  // the part's name in its cabinet
  std::uint64_t offset = 0, length = 0, total = 0;
  std::uint32_t crc = 0;
  std::string name;  // the file it belongs to
};

struct SetList {
  std::string setId;
  int volume = 0, count = 0;
  std::vector<PartRecord> parts;
};

std::string formatList(const SetList& l) {
  std::ostringstream o;
  o << kListMagic << "\nset\t" << l.setId << "\nvolume\t" << l.volume << '\t' << l.count << '\n';
  char crc[16];
  for (const auto& p : l.parts) {
    std::snprintf(crc, sizeof crc, "%08x", p.crc);
    o << "part\t" << p.entry << '\t' << p.offset << '\t' << p.length << '\t' << p.total << '\t' << crc << '\t'
      << p.name << '\n';
  }
  return o.str();
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::size_t pos = 0;
  while (true) {
    std::size_t t = line.find('\t', pos);
    f.push_back(line.substr(pos, t == std::string::npos ? std::string::npos : t - pos));
    if (t == std::string::npos) break;
    pos = t + 1;
  }
  return f;
}

bool parseList(const std::string& text, SetList& l) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kListMagic) return false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto f = splitTabs(line);
    try {
      if (f[0] == "set" && f.size() == 2) {
        l.setId = f[1];
      } else if (f[0] == "volume" && f.size() == 3) {
        l.volume = std::stoi(f[1]);
        l.count = std::stoi(f[2]);
      } else if (f[0] == "part" && f.size() == 7) {
        PartRecord p;
        p.entry = f[1];
        p.offset = std::stoull(f[2]);
        p.length = std::stoull(f[3]);
        p.total = std::stoull(f[4]);
        p.crc = static_cast<std::uint32_t>(std::stoul(f[5], nullptr, 16));
        p.name = f[6];
        l.parts.push_back(p);
      } else {
        return false;
      }
    } catch (...) {
      return false;
    }
  }
  return !l.setId.empty() && l.volume >= 1 && l.count >= l.volume;
}

// ---- planning ----

struct Source {
  std::string path, name;  // name '/' separated, checked
  std::uint64_t size = 0;
  std::time_t modified = 0;
};

struct Slice {
  std::size_t source = 0;
  std::uint64_t offset = 0, length = 0;
  bool part = false;
  int partNo = 0;
  std::string entry;  // name in the cabinet ('/' separated)
};

struct Plan {
  std::vector<std::vector<Slice>> volumes;
};

std::string partEntryName(const std::string& name, int partNo) { return name + ".~" + std::to_string(partNo); }

// Greedy filling of cabinets of at most `limit` bytes each, assuming data
// that does not compress. `listReserve` is the room kept for the set list.
bool plan(const std::vector<Source>& src, std::uint64_t limit, std::uint64_t listReserve, Plan& out,
          std::string& err) {
  out.volumes.clear();
  std::vector<Slice> cur;
  std::uint64_t data = 0, entries = 0;
  auto reset = [&] {
    cur.clear();
    data = listReserve;
    entries = listReserve ? kFileBytes + std::string(kListName).size() : 0;
  };
  // Data bytes that still fit with one more entry; -1 when not even the entry does.
  auto room = [&](std::uint64_t entryBytes) -> std::int64_t {
    std::uint64_t fixed = kHeaderBytes + kFolderBytes + entries + entryBytes;
    if (fixed >= limit) return -1;
    std::uint64_t blocks = (limit - fixed) / kBlockWorst;
    std::uint64_t maxData = blocks * kBlockData;
    return maxData >= data ? static_cast<std::int64_t>(maxData - data) : -1;
  };
  reset();
  for (std::size_t i = 0; i < src.size(); ++i) {
    std::uint64_t offset = 0, left = src[i].size;
    int partNo = 0;
    while (true) {
      std::uint64_t entryBytes = kFileBytes + src[i].name.size() + 8;  // room for a part suffix
      std::int64_t fit = room(entryBytes);
      std::uint64_t d = fit < 0 ? 0 : static_cast<std::uint64_t>(fit);
      if (fit >= 0 && d >= left) {
        Slice p{i, offset, left, offset > 0, offset > 0 ? ++partNo : 0, {}};
        p.entry = p.part ? partEntryName(src[i].name, p.partNo) : src[i].name;
        cur.push_back(p);
        data += left;
        entries += entryBytes;
        break;
      }
      if (d >= kMinPart || (cur.empty() && d > 0)) {
        Slice p{i, offset, d, true, ++partNo, {}};
        p.entry = partEntryName(src[i].name, p.partNo);
        cur.push_back(p);
        offset += d;
        left -= d;
      } else if (cur.empty()) {
        err = "the cabinet size " + std::to_string(limit) + " is too small";
        return false;
      }
      out.volumes.push_back(cur);
      reset();
    }
  }
  if (!cur.empty() || out.volumes.empty()) out.volumes.push_back(cur);
  return true;
}

// ---- writing ----

struct GErrorHolder {
  GError* e = nullptr;
  ~GErrorHolder() {
    if (e) g_error_free(e);
  }
  std::string text() const { return e ? e->message : "unknown error"; }
};

struct WriteState {
  const Progress* progress = nullptr;
  GCancellable* cancel = nullptr;
  std::uint64_t base = 0, total = 0;
  std::vector<std::uint64_t> sizes;  // of the entries of this cabinet, in order
  std::size_t next = 0;
  bool cancelled = false;
};

gboolean onFile(GCabFile*, gpointer ud) {
  auto* s = static_cast<WriteState*>(ud);
  if (s->progress && *s->progress && !s->cancelled) {
    if (!(*s->progress)(s->base, s->total)) {
      s->cancelled = true;
      g_cancellable_cancel(s->cancel);
    }
  }
  if (s->next < s->sizes.size()) s->base += s->sizes[s->next++];
  return TRUE;
}

struct CabItem {
  std::string entry;  // '/' separated
  std::string path;   // read from disk, or
  std::string bytes;  // taken from memory
  bool fromDisk = false;
  std::time_t modified = 0;
  std::uint64_t size = 0;  // for progress
  bool counts = true;      // counts towards the progress total
};

bool writeOne(const std::string& finalPath, std::vector<CabItem>& items, bool compress, WriteState& st,
              detail::TempFile& tmp, std::string& err) {
  if (!tmp.ok()) {
    err = tmp.error();
    return false;
  }
  tmp.close();
  GCabCabinet* cab = gcab_cabinet_new();
  GCabFolder* folder = gcab_folder_new(compress ? GCAB_COMPRESSION_MSZIP : GCAB_COMPRESSION_NONE);
  bool ok = true;
  st.sizes.clear();
  st.next = 0;
  for (auto& it : items) {
    GCabFile* f = nullptr;
    std::string name = toCabName(it.entry);
    if (it.fromDisk) {
      GFile* gf = g_file_new_for_path(it.path.c_str());
      f = gcab_file_new_with_file(name.c_str(), gf);
      g_object_unref(gf);
    } else {
      GBytes* b = g_bytes_new(it.bytes.data(), it.bytes.size());
      f = gcab_file_new_with_bytes(name.c_str(), b);
      g_bytes_unref(b);
    }
    if (it.modified > 0) {
      GDateTime* dt = g_date_time_new_from_unix_local(it.modified);
      if (dt) {
        gcab_file_set_date_time(f, dt);
        g_date_time_unref(dt);
      }
    }
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    gcab_file_set_attributes(f, GCAB_FILE_ATTRIBUTE_ARCH | (ascii ? 0 : GCAB_FILE_ATTRIBUTE_NAME_IS_UTF));
    GErrorHolder ge;
    if (!gcab_folder_add_file(folder, f, FALSE, nullptr, &ge.e)) {
      err = "cannot add " + it.entry + ": " + ge.text();
      ok = false;
    }
    g_object_unref(f);
    if (!ok) break;
    st.sizes.push_back(it.counts ? it.size : 0);
  }
  if (ok) {
    GErrorHolder ge;
    if (!gcab_cabinet_add_folder(cab, folder, &ge.e)) {
      err = ge.text();
      ok = false;
    }
  }
  g_object_unref(folder);
  if (ok) {
    GFile* out = g_file_new_for_path(tmp.path().c_str());
    GErrorHolder ge;
    GFileOutputStream* os = g_file_replace(out, nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &ge.e);
    if (!os) {
      err = "cannot write " + finalPath + ": " + ge.text();
      ok = false;
    } else {
      GErrorHolder we;
      if (!gcab_cabinet_write(cab, G_OUTPUT_STREAM(os), onFile, nullptr, &st, st.cancel, &we.e)) {
        err = st.cancelled ? "packing cancelled" : "cannot write " + finalPath + ": " + we.text();
        ok = false;
      }
      GErrorHolder ce;
      if (!g_output_stream_close(G_OUTPUT_STREAM(os), nullptr, &ce.e) && ok) {
        err = "cannot write " + finalPath + ": " + ce.text();
        ok = false;
      }
      g_object_unref(os);
    }
    g_object_unref(out);
  }
  g_object_unref(cab);
  return ok;
}

bool readRange(const std::string& path, std::uint64_t offset, std::uint64_t length, std::string& out,
               std::string& err) {
  out.assign(length, '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = "cannot read " + path + ": " + detail::errnoText(errno);
    return false;
  }
  std::uint64_t got = 0;
  while (got < length) {
    ssize_t r = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::uint64_t>(r);
  }
  ::close(fd);
  if (got != length) {
    err = "cannot read " + path + " (changed while packing?)";
    return false;
  }
  return true;
}

std::string newSetId() {
  std::random_device rd;
  std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

bool collectSources(const std::vector<CabSource>& in, std::vector<Source>& out, std::string& err) {
  std::set<std::string> seen;
  for (const auto& s : in) {
    Source x;
    x.path = s.path;
    std::string reason;
    if (!safeEntryName(s.name, x.name, reason) || x.name.find_first_of("\t\n\r") != std::string::npos) {
      err = "unusable name in a cabinet: " + s.name;
      return false;
    }
    if (!seen.insert(lower(x.name)).second || lower(x.name) == lower(kListName)) {
      err = "name given twice: " + s.name;
      return false;
    }
    struct stat st {};
    if (::stat(s.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      err = "cannot read file " + s.path;
      return false;
    }
    x.size = static_cast<std::uint64_t>(st.st_size);
    x.modified = st.st_mtime;
    out.push_back(x);
  }
  return true;
}

// Writes the planned cabinets to `paths` (each through a temporary name),
// renaming all only when every one is written and within `limit`.
Result writePlan(const std::vector<Source>& src, const Plan& p, const std::vector<std::string>& paths,
                 std::uint64_t limit, bool withList, const CabOptions& opt) {
  Result r;
  GCancellable* cancel = g_cancellable_new();
  WriteState st;
  st.progress = &opt.progress;
  st.cancel = cancel;
  for (const auto& s : src) st.total += s.size;
  std::string setId = newSetId();
  std::vector<std::unique_ptr<detail::TempFile>> temps;
  bool ok = true;
  for (std::size_t v = 0; v < p.volumes.size() && ok; ++v) {
    std::vector<CabItem> items;
    SetList list;
    list.setId = setId;
    list.volume = static_cast<int>(v + 1);
    list.count = static_cast<int>(p.volumes.size());
    std::vector<std::unique_ptr<detail::TempFile>> staged;
    for (const auto& pc : p.volumes[v]) {
      const Source& s = src[pc.source];
      CabItem it;
      it.entry = pc.entry;
      it.modified = s.modified;
      it.size = pc.length;
      if (!pc.part) {
        it.fromDisk = true;
        it.path = s.path;
      } else {
        std::string err;
        PartRecord rec{pc.entry, pc.offset, pc.length, s.size, 0, s.name};
        if (pc.length <= kStageInMemory) {
          if (!readRange(s.path, pc.offset, pc.length, it.bytes, err)) {
            r.error = err;
            ok = false;
            break;
          }
          rec.crc = static_cast<std::uint32_t>(
              crc32_z(0, reinterpret_cast<const Bytef*>(it.bytes.data()), it.bytes.size()));
        } else {
          // A large part goes through a staging file instead of memory.
          auto t = std::make_unique<detail::TempFile>(paths[v] + ".part");
          std::uint64_t at = pc.offset, end = pc.offset + pc.length;
          uLong crc = 0;
          std::string chunk;
          while (ok && at < end) {
            std::uint64_t n = std::min<std::uint64_t>(end - at, 1 << 20);
            if (!t->ok() || !readRange(s.path, at, n, chunk, err) ||
                !detail::writeAll(t->fd(), chunk.data(), chunk.size())) {
              r.error = err.empty() ? "cannot stage a part of " + s.path : err;
              ok = false;
            }
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
            at += n;
          }
          if (!ok) break;
          t->close();
          rec.crc = static_cast<std::uint32_t>(crc);
          it.fromDisk = true;
          it.path = t->path();
          staged.push_back(std::move(t));
        }
        list.parts.push_back(rec);
      }
      items.push_back(std::move(it));
    }
    if (!ok) break;
    if (withList) {
      CabItem l;
      l.entry = kListName;
      l.bytes = formatList(list);
      l.size = l.bytes.size();
      l.counts = false;
      items.insert(items.begin(), std::move(l));
    }
    auto tmp = std::make_unique<detail::TempFile>(paths[v]);
    std::string err;
    if (!writeOne(paths[v], items, opt.compress, st, *tmp, err)) {
      r.error = err;
      r.cancelled = st.cancelled;
      ok = false;
      break;
    }
    struct stat sb {};
    if (::stat(tmp->path().c_str(), &sb) != 0 || static_cast<std::uint64_t>(sb.st_size) > limit) {
      r.error = "cabinet " + paths[v] + " came out larger than " + std::to_string(limit) + " bytes";
      ok = false;
      break;
    }
    temps.push_back(std::move(tmp));
  }
  if (ok && opt.progress && !opt.progress(st.total, st.total)) {
    r.cancelled = true;
    r.error = "packing cancelled";
    ok = false;
  }
  g_object_unref(cancel);
  if (!ok) return r;  // temporary cabinets go with `temps`
  for (auto& t : temps) {
    if (!t->commit()) {
      r.error = t->error();
      return r;
    }
    r.files.push_back(t->finalPath());
  }
  r.ok = true;
  return r;
}

// ---- reading ----

struct Decompressor {
  mscab_decompressor* d = mspack_create_cab_decompressor(nullptr);
  ~Decompressor() {
    if (d) mspack_destroy_cab_decompressor(d);
  }
};

// libmspack keeps the name given to open() and reads through it later, so
// the cabinet holds its own copy.
struct OpenCab {
  mscab_decompressor* d;
  std::string path;
  mscabd_cabinet* cab = nullptr;
  OpenCab(mscab_decompressor* dec, const std::string& p) : d(dec), path(p) {
    if (d) cab = d->open(d, path.c_str());
  }
  OpenCab(const OpenCab&) = delete;
  OpenCab& operator=(const OpenCab&) = delete;
  ~OpenCab() {
    if (cab) d->close(d, cab);
  }
};

std::string mspackError(int code) {
  switch (code) {
    case MSPACK_ERR_OPEN: return "cannot open";
    case MSPACK_ERR_READ: return "read error";
    case MSPACK_ERR_WRITE: return "write error";
    case MSPACK_ERR_SIGNATURE: return "not a cabinet";
    case MSPACK_ERR_DATAFORMAT: return "damaged cabinet";
    case MSPACK_ERR_CHECKSUM: return "checksum error";
    case MSPACK_ERR_DECRUNCH: return "damaged compressed data";
    default: return "error " + std::to_string(code);
  }
}

// Why a cabinet is not open for reading; empty when it is.
std::string openFailure(const Decompressor& dec, const OpenCab& c) {
  if (!dec.d) return "libmspack cannot start";
  if (!c.cab) return "cannot open cabinet " + c.path + ": " + mspackError(dec.d->last_error(dec.d));
  return {};
}

std::string entryName(const mscabd_file* f) {
  std::string n = f->filename ? f->filename : "";
  std::replace(n.begin(), n.end(), '\\', '/');
  return n;
}

bool extractTo(mscab_decompressor* d, mscabd_file* f, const std::string& finalPath, std::string& err) {
  detail::TempFile tmp(finalPath);
  if (!tmp.ok()) {
    err = tmp.error();
    return false;
  }
  tmp.close();
  int rc = d->extract(d, f, tmp.path().c_str());
  if (rc != MSPACK_ERR_OK) {
    err = entryName(f) + ": " + mspackError(rc);
    return false;
  }
  if (!tmp.commit()) {
    err = tmp.error();
    return false;
  }
  return true;
}

std::time_t cabTime(const mscabd_file* f) {
  std::tm t{};
  t.tm_year = f->date_y - 1900;
  t.tm_mon = f->date_m - 1;
  t.tm_mday = f->date_d;
  t.tm_hour = f->time_h;
  t.tm_min = f->time_m;
  t.tm_sec = f->time_s;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

bool readEntryToMemory(mscab_decompressor* d, mscabd_file* f, std::string& out, std::string& err) {
  std::error_code ec;
  std::string tmpPath = (fs::temp_directory_path(ec) / "xbcab").string();
  detail::TempFile tmp(tmpPath);
  if (!tmp.ok()) {
    err = tmp.error();
    return false;
  }
  tmp.close();
  int rc = d->extract(d, f, tmp.path().c_str());
  if (rc != MSPACK_ERR_OK) {
    err = mspackError(rc);
    return false;
  }
  return detail::readFile(tmp.path(), out);
}

mscabd_file* findList(mscabd_cabinet* cab) {
  for (mscabd_file* f = cab->files; f; f = f->next)
    if (f->filename && lower(f->filename) == lower(kListName)) return f;
  return nullptr;
}

// Reads the set list of an open cabinet: true with `list` filled, true with
// an empty setId for a plain cabinet, false with `err` for a damaged list.
bool readList(mscab_decompressor* d, mscabd_cabinet* cab, SetList& list, std::string& err) {
  list = SetList{};
  mscabd_file* f = findList(cab);
  if (!f) return true;
  std::string text;
  if (!readEntryToMemory(d, f, text, err)) return false;
  if (text.compare(0, std::string(kListMagic).size(), kListMagic) != 0) return true;  // someone's own file
  if (!parseList(text, list)) {
    err = "damaged cabinet set list";
    return false;
  }
  return true;
}

// Copies an extracted part into the file being put together at its offset,
// checking its length and CRC-32.
bool copyPart(const std::string& partFile, int outFd, const PartRecord& pr, std::string& err) {
  int fd = ::open(partFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = "cannot read a part: " + detail::errnoText(errno);
    return false;
  }
  std::vector<char> buf(1 << 20);
  std::uint64_t at = 0;
  uLong crc = 0;
  bool ok = true;
  while (ok) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = "cannot read a part: " + detail::errnoText(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<std::size_t>(n));
    std::size_t w = 0;
    while (ok && w < static_cast<std::size_t>(n)) {
      ssize_t k = ::pwrite(outFd, buf.data() + w, static_cast<std::size_t>(n) - w, static_cast<off_t>(pr.offset + at + w));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        err = "cannot write: " + detail::errnoText(errno);
        ok = false;
      } else {
        w += static_cast<std::size_t>(k);
      }
    }
    at += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (ok && (at != pr.length || static_cast<std::uint32_t>(crc) != pr.crc)) {
    err = "damaged cabinet set: part " + pr.entry + " fails its check";
    ok = false;
  }
  return ok;
}

bool ensureFolder(const std::string& folder, std::string& root, std::string& err) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    err = "cannot create folder " + folder;
    return false;
  }
  root = fs::absolute(folder, ec).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return true;
}

}  // namespace

// ---- public: writing ----

Result packCabinetSet(const std::string& baseName, const std::vector<CabSource>& sources, const CabOptions& options) {
  Result r;
  std::string base = baseName;
  if (base.size() > 4 && lower(base.substr(base.size() - 4)) == ".cab") base.resize(base.size() - 4);
  std::vector<Source> src;
  if (!collectSources(sources, src, r.error)) return r;
  if (src.empty()) {
    r.error = "no files";
    return r;
  }
  std::uint64_t limit = options.maxVolumeBytes == 0 ? kFormatLimit : std::min(options.maxVolumeBytes, kFormatLimit);
  Plan p;
  if (!plan(src, limit, 0, p, r.error)) return r;
  bool withList = p.volumes.size() > 1;
  if (withList) {
    std::size_t longest = 0;
    for (const auto& s : src) longest = std::max(longest, s.name.size());
    // The list of a cabinet names at most two parts: the end of one file and the start of another.
    std::uint64_t reserve = 64 + 2 * (2 * longest + 96);
    if (!plan(src, limit, reserve, p, r.error)) return r;
  }
  std::vector<std::string> paths;
  for (std::size_t v = 0; v < p.volumes.size(); ++v) paths.push_back(base + "_" + std::to_string(v + 1) + ".cab");
  r = writePlan(src, p, paths, limit, withList, options);
  if (r.ok) {
    // Cabinets of an older, longer set of this name would be taken for a set of their own.
    for (std::size_t v = p.volumes.size() + 1;; ++v) {
      std::string stale = base + "_" + std::to_string(v) + ".cab";
      if (::unlink(stale.c_str()) != 0) break;
    }
  }
  return r;
}

Result packFolderCabinetSet(const std::string& base, const std::string& folder, const std::string& mask,
                            const CabOptions& options) {
  Result r;
  std::vector<detail::FolderFile> files;
  if (!detail::listFolder(folder, mask, false, files, r.error)) return r;
  std::vector<CabSource> src;
  for (const auto& f : files)
    if (!f.directory) src.push_back({f.path, f.relative});
  return packCabinetSet(base, src, options);
}

Result writeCabinet(const std::string& path, const std::vector<CabSource>& sources, bool compress,
                    const Progress& progress) {
  Result r;
  std::vector<Source> src;
  if (!collectSources(sources, src, r.error)) return r;
  Plan p;
  if (!plan(src, kFormatLimit, 0, p, r.error)) return r;
  if (p.volumes.size() > 1) {
    r.error = "too large for one cabinet: " + path;
    return r;
  }
  CabOptions o;
  o.compress = compress;
  o.progress = progress;
  return writePlan(src, p, {path}, kFormatLimit, false, o);
}

// ---- public: reading ----

std::optional<CabSetInfo> cabinetSetInfo(const std::string& path) {
  Decompressor dec;
  OpenCab c(dec.d, path);
  if (!c.cab) return std::nullopt;
  SetList l;
  std::string err;
  if (!readList(dec.d, c.cab, l, err) || l.setId.empty()) return std::nullopt;
  return CabSetInfo{l.setId, l.volume, l.count};
}

bool listCabinet(const std::string& path, std::vector<CabEntryInfo>& out, std::string& error) {
  out.clear();
  Decompressor dec;
  OpenCab c(dec.d, path);
  error = openFailure(dec, c);
  if (!error.empty()) return false;
  for (mscabd_file* f = c.cab->files; f; f = f->next) out.push_back({entryName(f), f->length});
  return true;
}

bool extractCabinetEntry(const std::string& path, const std::string& entry, const std::string& target,
                         std::string& error) {
  Decompressor dec;
  OpenCab c(dec.d, path);
  error = openFailure(dec, c);
  if (!error.empty()) return false;
  for (mscabd_file* f = c.cab->files; f; f = f->next) {
    if (entryName(f) != entry) continue;
    if (!extractTo(dec.d, f, target, error)) return false;
    detail::setModified(target, cabTime(f));
    return true;
  }
  error = "no entry " + entry + " in " + path;
  return false;
}

Result unpackCabinets(const std::string& path, const std::string& folder, const Progress& progress) {
  Result r;
  Decompressor dec;
  if (!dec.d) {
    r.error = "libmspack cannot start";
    return r;
  }
  // Open the given cabinet and, for a set, its companions.
  std::vector<std::unique_ptr<OpenCab>> cabs;
  std::vector<SetList> lists;
  cabs.push_back(std::make_unique<OpenCab>(dec.d, path));
  r.error = openFailure(dec, *cabs[0]);
  if (!r.error.empty()) return r;
  lists.emplace_back();
  if (!readList(dec.d, cabs[0]->cab, lists[0], r.error)) return r;
  const bool isSet = !lists[0].setId.empty();
  if (isSet) {
    SetList first = lists[0];
    fs::path p(path);
    std::string stem = p.stem().string();
    std::string suffix = "_" + std::to_string(first.volume);
    if (stem.size() <= suffix.size() || stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) != 0) {
      r.error = "cabinet " + path + " is volume " + std::to_string(first.volume) + " of a set but is named otherwise";
      return r;
    }
    std::string base = lower(stem.substr(0, stem.size() - suffix.size()));
    fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::map<std::string, std::string> names;  // lower-cased → real name
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      names[lower(it->path().filename().string())] = it->path().string();
    cabs.clear();
    lists.clear();
    for (int v = 1; v <= first.count; ++v) {
      std::string want = base + "_" + std::to_string(v) + ".cab";
      auto f = names.find(want);
      if (f == names.end()) {
        r.error = "cabinet " + std::to_string(v) + " of " + std::to_string(first.count) + " is missing: " + want;
        return r;
      }
      auto c = std::make_unique<OpenCab>(dec.d, f->second);
      r.error = openFailure(dec, *c);
      if (!r.error.empty()) return r;
      SetList l;
      if (!readList(dec.d, c->cab, l, r.error)) return r;
      if (l.setId != first.setId || l.volume != v || l.count != first.count) {
        r.error = "cabinet " + f->second + " does not belong to the set of " + path;
        return r;
      }
      cabs.push_back(std::move(c));
      lists.push_back(std::move(l));
    }
  }

  // Check every name and the parts of split files before writing anything.
  struct Split {
    std::uint64_t total = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::string relative;
  };
  std::map<std::string, Split> splits;                   // by file name
  std::vector<std::map<std::string, PartRecord>> parts(cabs.size());  // by entry, per cabinet
  std::uint64_t total = 0;
  std::set<std::string> wholeNames;
  for (std::size_t v = 0; v < cabs.size(); ++v) {
    for (const auto& pr : lists[v].parts) parts[v][pr.entry] = pr;
    std::set<std::string> present;
    for (mscabd_file* f = cabs[v]->cab->files; f; f = f->next) {
      std::string name = entryName(f);
      if (isSet && findList(cabs[v]->cab) == f) continue;
      present.insert(name);
      total += f->length;
      std::string rel, reason;
      auto pp = parts[v].find(name);
      const std::string& checked = pp == parts[v].end() ? name : pp->second.name;
      if (!safeEntryName(checked, rel, reason)) {
        r.rejected.push_back({checked, reason});
        continue;
      }
      if (pp == parts[v].end()) {
        wholeNames.insert(rel);
      } else {
        if (f->length != pp->second.length) {
          r.error = "damaged cabinet set: part " + name + " has the wrong length";
          return r;
        }
        Split& s = splits[pp->second.name];
        s.total = pp->second.total;
        s.relative = rel;
        s.ranges.push_back({pp->second.offset, pp->second.length});
      }
    }
    for (const auto& [entry, pr] : parts[v])
      if (!present.count(entry)) {
        r.error = "damaged cabinet set: part " + entry + " is missing";
        return r;
      }
  }
  if (!r.rejected.empty()) {
    r.error = "unsafe entry in " + path + ": \"" + r.rejected.front().name + "\" (" + r.rejected.front().reason + ")";
    return r;
  }
  for (auto& [name, s] : splits) {
    std::sort(s.ranges.begin(), s.ranges.end());
    std::uint64_t at = 0;
    for (const auto& [off, len] : s.ranges) {
      if (off != at) break;
      at += len;
    }
    if (at != s.total) {
      r.error = "damaged cabinet set: the parts of " + name + " do not cover it";
      return r;
    }
  }

  std::string root;
  if (!ensureFolder(folder, root, r.error)) return r;

  // Split files are put together in temporary files and renamed at the end.
  std::map<std::string, std::unique_ptr<detail::TempFile>> assembly;
  std::map<std::string, std::time_t> lastTime;
  std::uint64_t done = 0;
  for (std::size_t v = 0; v < cabs.size(); ++v) {
    for (mscabd_file* f = cabs[v]->cab->files; f; f = f->next) {
      if (isSet && findList(cabs[v]->cab) == f) continue;
      std::string name = entryName(f);
      auto pp = parts[v].find(name);
      std::string rel, reason;
      safeEntryName(pp == parts[v].end() ? name : pp->second.name, rel, reason);
      if (!detail::prepareParents(root, rel, false, r.error)) return r;
      if (pp == parts[v].end()) {
        if (!extractTo(dec.d, f, root + "/" + rel, r.error)) return r;
        detail::setModified(root + "/" + rel, cabTime(f));
        r.files.push_back(rel);
      } else {
        const PartRecord& pr = pp->second;
        auto& a = assembly[pr.name];
        if (!a) a = std::make_unique<detail::TempFile>(root + "/" + rel);
        if (!a->ok()) {
          r.error = a->error();
          return r;
        }
        detail::TempFile partFile(root + "/" + rel + ".partFile");
        const bool partFileOk = partFile.ok();
        partFile.close();
        int rc = partFileOk ? dec.d->extract(dec.d, f, partFile.path().c_str()) : MSPACK_ERR_OPEN;
        if (rc != MSPACK_ERR_OK) {
          r.error = name + ": " + mspackError(rc);
          return r;
        }
        if (!copyPart(partFile.path(), a->fd(), pr, r.error)) {
          r.error = rel + ": " + r.error;
          return r;
        }
        if (pr.offset + pr.length == pr.total) lastTime[pr.name] = cabTime(f);
      }
      done += f->length;
      if (progress && !progress(done, total)) {
        r.cancelled = true;
        r.error = "unpacking cancelled";
        return r;
      }
    }
  }
  for (auto& [name, a] : assembly) {
    if (!a->commit()) {
      r.error = a->error();
      return r;
    }
    const std::string& rel = splits[name].relative;
    detail::setModified(root + "/" + rel, lastTime[name]);
    r.files.push_back(rel);
  }
  r.ok = true;
  return r;
}

Result unpackFolderCabinets(const std::string& source, const std::string& folder, const Progress& progress) {
  Result all;
  std::vector<std::string> cabs;
  std::error_code ec;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && lower(it->path().extension().string()) == ".cab") cabs.push_back(it->path().string());
  if (ec) {
    all.error = "cannot read folder " + source;
    return all;
  }
  std::sort(cabs.begin(), cabs.end());
  std::set<std::string> sets;
  for (const auto& c : cabs) {
    if (auto info = cabinetSetInfo(c)) {
      if (!sets.insert(info->setId).second) continue;
    }
    Result r = unpackCabinets(c, folder, progress);
    if (!r.ok) return r;
    all.files.insert(all.files.end(), r.files.begin(), r.files.end());
  }
  all.ok = true;
  return all;
}

}  // namespace xb::archive
