/*
 * Keeps a table of named B-trees inside one page file, or a single tree for the one-tag format. A
 * directory tree, whose header sits at offset 0, maps each padded tag name to the offset of that
 * tag's header, and tags_ mirrors it in memory. Opening reads the directory into tags_; adding or
 * deleting a tag changes both and then renews the page file's list of header pages. The page file
 * also gets a callback naming the pages in use, against which its free list is checked.
 */
#include "xbase/cdx/cdx_file.h"

#include <algorithm>
#include <cstring>

#include "xbase/cdx/page_bytes.h"

namespace xb::cdx {

using namespace page_bytes;

// Spaces go before the cut to ten, so "my long tag name" becomes MYLONGTAGN. Names that agree in
// those ten characters mean the same tag.
std::string tagName(std::string_view name) {
  std::string s;
  for (char c : name) {
    if (c == ' ') continue;
    s.push_back(char(c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  if (s.size() > 10) s.resize(10);
  return s;
}

// ---------------------------------------------------------------- CDX / IDX

std::unique_ptr<CdxFile> CdxFile::open(const std::string& path, bool readOnly) {
  std::unique_ptr<CdxFile> f(new CdxFile());
  f->file_ = PageFile::open(path, readOnly);
  f->dir_ = std::make_unique<Tree>(*f->file_, 0);
  f->loadTags();
  // The head of the free list is checked at once (cheap); the whole list
  // before the first page is taken from it.
  uint32_t head = f->file_->header(0).freeList;
  if (head != 0 && head != kNone) {
    // The sum is made in 64 bits: a head of 0xFFFFFE00 plus 512 would wrap to 0 in 32 bits and
    // pass the size test.
    if (head % kPageSize != 0 || head < 1024 || uint64_t(head) + kPageSize > f->file_->fileSize())
      corrupt("free list head outside the file or off a page boundary", head);
    if (f->file_->isHeaderPage(head)) corrupt("free list head on a tag header", head);
    if (head == f->file_->header(0).root) corrupt("free list head on the tag directory", head);
    for (auto& [n, t] : f->tags_)
      if (head == t->header().root) corrupt("free list head on the root of tag " + n, head);
  }
  // The object stays where it is when the unique_ptr is returned, so the callback's pointer holds.
  // It reads tags_ when called and so covers tags added later.
  CdxFile* self = f.get();
  f->file_->setLivePages([self] { return self->livePages(); });
  return f;
}

std::vector<uint32_t> CdxFile::livePages() const {
  std::vector<uint32_t> out;
  dir_->collectPages(out);
  for (auto& [n, t] : tags_) t->collectPages(out);
  return out;
}

void CdxFile::setHeaderPages() {
  std::vector<uint32_t> offs;
  for (auto& [n, t] : tags_) offs.push_back(t->headerOffset());
  file_->setHeaderPages(std::move(offs));
}

std::unique_ptr<CdxFile> CdxFile::create(const std::string& path, bool structural) {
  std::unique_ptr<CdxFile> f(new CdxFile());
  uint8_t o = opt::Compact | opt::Compound | (structural ? opt::Structural : 0);
  f->file_ = PageFile::create(path, o, 10);
  f->dir_ = std::make_unique<Tree>(*f->file_, 0);
  f->setHeaderPages();
  CdxFile* self = f.get();
  f->file_->setLivePages([self] { return self->livePages(); });
  return f;
}

void CdxFile::loadTags() {
  tags_.clear();
  file_->setHeaderPages({});
  auto es = dir_->entries();
  // The directory yields name order. Offset order is what tagsInOrder() returns, and it lets the
  // overlap test below compare neighbours only.
  std::sort(es.begin(), es.end(), [](auto& a, auto& b) { return a.second < b.second; });
  for (size_t i = 0; i < es.size(); ++i) {
    auto& [key, off] = es[i];
    // The explicit length 2 makes the NUL count as a terminator beside the blank. A ten-character
    // name has neither and is kept whole.
    std::string name = tagName(std::string_view(key).substr(0, key.find_first_of(std::string_view(" \0", 2))));
    if (i > 0 && off < es[i - 1].second + 1024) corrupt("tag headers of the directory overlap", off);
    file_->header(off);  // validates the header now
    auto t = std::make_unique<Tree>(*file_, off);
    tags_.emplace_back(name, std::move(t));
  }
  setHeaderPages();
}

// When this returns true every tag's Tree has been made anew, so pointers obtained from tag()
// before the call are dangling.
bool CdxFile::refreshIfChanged(bool force) {
  if (!file_->refreshIfChanged(force)) return false;
  // Trees keep only their header offset; a fill chosen by the caller must survive.
  std::unordered_map<std::string, Fill> fills;
  for (auto& [n, t] : tags_) fills[n] = t->fill();
  loadTags();
  for (auto& [n, t] : tags_)
    if (auto it = fills.find(n); it != fills.end()) t->setFill(it->second);
  return true;
}

std::vector<std::string> CdxFile::tagNames() const {
  std::vector<std::string> v;
  for (auto& t : tags_) v.push_back(t.first);
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> CdxFile::tagsInOrder() const {
  std::vector<std::string> v;
  for (auto& t : tags_) v.push_back(t.first);
  return v;
}

Tree* CdxFile::tag(std::string_view name) {
  std::string n = tagName(name);
  for (auto& t : tags_)
    if (t.first == n) return t.second.get();
  return nullptr;
}

// Blank-padded to the directory's key length: "CUST" gets six blanks. Insert and remove must build
// the same bytes to meet the same entry.
static std::string dirKey(const std::string& name) {
  std::string k = name;
  k.resize(10, ' ');
  return k;
}

Tree& CdxFile::addTag(const TagDef& def) {
  std::string name = tagName(def.name);
  if (name.empty()) throw std::invalid_argument("a tag needs a name");
  deleteTag(name);
  // New headers go at the end of the file, so appending to tags_ below keeps it in offset order.
  uint32_t off = file_->allocHeader();
  TagHeader& h = file_->header(off);
  h.keyLength = def.keyLength;
  // A candidate tag is marked unique as well: 0x20, 0x40, 0x04 and 0x01 give 0x65 without a FOR
  // condition.
  h.options = opt::Compact | opt::Compound | (def.unique ? opt::Unique : 0) |
              (def.candidate ? (opt::Candidate | opt::Unique) : 0) | (def.forExpr.empty() ? 0 : opt::For);
  h.descending = def.descending;
  h.collation = def.collation == "MACHINE" ? "" : def.collation;
  h.keyExpr = def.keyExpr;
  h.forExpr = def.forExpr;
  auto t = std::make_unique<Tree>(*file_, off);
  t->setFill(def.fill);
  tags_.emplace_back(name, std::move(t));
  // Registered before allocNode(), which may take a page from the free list, where header pages
  // are refused.
  setHeaderPages();
  Tree& ref = *tags_.back().second;
  Node& root = file_->allocNode(true, h.keyLength, def.fill);
  root.root = true;
  h.root = root.offset;
  dir_->insert(dirKey(name), off);
  return ref;
}

bool CdxFile::deleteTag(std::string_view nm) {
  std::string name = tagName(nm);
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (tags_[i].first != name) continue;
    Tree& t = *tags_[i].second;
    // The tree must free its pages and give its header offset before the erase below destroys it.
    t.freePages();
    dir_->remove(dirKey(name), t.headerOffset());
    // Its header pages are not reused (a header needs two adjacent pages).
    tags_.erase(tags_.begin() + long(i));
    setHeaderPages();
    return true;
  }
  return false;
}

std::unique_ptr<IdxFile> IdxFile::open(const std::string& path, bool readOnly) {
  std::unique_ptr<IdxFile> f(new IdxFile());
  f->file_ = PageFile::open(path, readOnly);
  f->file_->setHeaderPages({});
  f->tree_ = std::make_unique<Tree>(*f->file_, 0);
  Tree* t = f->tree_.get();
  f->file_->setLivePages([t] {
    std::vector<uint32_t> out;
    t->collectPages(out);
    return out;
  });
  return f;
}

std::unique_ptr<IdxFile> IdxFile::create(const std::string& path, const TagDef& def) {
  std::unique_ptr<IdxFile> f(new IdxFile());
  // No Compound bit here, as there is no directory: a unique index with a FOR condition gets 0x29.
  uint8_t o = opt::Compact | (def.unique ? opt::Unique : 0) | (def.forExpr.empty() ? 0 : opt::For);
  f->file_ = PageFile::create(path, o, def.keyLength);
  TagHeader& h = f->file_->header(0);
  h.descending = def.descending;
  h.collation = def.collation == "MACHINE" ? "" : def.collation;
  h.keyExpr = def.keyExpr;
  h.forExpr = def.forExpr;
  f->tree_ = std::make_unique<Tree>(*f->file_, 0);
  f->tree_->setFill(def.fill);
  // The root leaf was made with the default fill; give it the tag's.
  f->file_->freeNode(h.root);
  Node& root = f->file_->allocNode(true, def.keyLength, def.fill);
  root.root = true;
  h.root = root.offset;
  return f;
}

}  // namespace xb::cdx
