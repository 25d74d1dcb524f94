// The index file's page cache: decoded nodes kept by offset, packed to their
// images and dropped as room runs out.
#include "xbase/cdx/cdx_file.h"

#include <cstring>

#include "xbase/cdx/page_bytes.h"

namespace xb::cdx {

using namespace page_bytes;

void PageFile::linksOf(uint32_t offset, Links& out) {
  if (offset % kPageSize == 0) {
    if (Node* n = cached(offset)) {
      n->used = 1;
      out = {n->leaf, n->left, n->right};
      return;
    }
  }
  checkOffset(offset, kPageSize);
  if (isHeaderPage(offset)) corrupt("page pointer into a tag header", offset);
  uint8_t b[12];
  readRaw(offset, b, sizeof b);
  uint16_t attr = le16(b);
  if (attr > 3) corrupt("page with unknown node type " + std::to_string(attr), offset);
  out = {(attr & 2) != 0, le32(b + 4), le32(b + 8)};
}

Node* PageFile::cached(uint32_t offset) {
  size_t i = offset / kPageSize;
  return i < nodes_.size() ? nodes_[i].get() : nullptr;
}

Node& PageFile::node(uint32_t offset, int keyLength, Fill fill) {
  size_t idx = offset / kPageSize;
  if (idx < nodes_.size() && nodes_[idx] && offset % kPageSize == 0) {
    Node& n = *nodes_[idx];
    n.used = 1;
    if (n.packed) {
      n.unpack();
      // In exclusive use a flush encodes anyway: the arrays alone are kept.
      if (!keepImages_) n.dropImage();
    }
    return n;
  }
  auto& s = slot(offset);
  s = readNode(offset, keyLength, fill, false);
  return *s;
}

Node& PageFile::peek(uint32_t offset, int keyLength, Fill fill) {
  size_t idx = offset / kPageSize;
  if (idx < nodes_.size() && nodes_[idx] && offset % kPageSize == 0) {
    nodes_[idx]->used = 1;
    return *nodes_[idx];
  }
  auto& s = slot(offset);
  s = readNode(offset, keyLength, fill, true);
  return *s;
}

std::unique_ptr<Node> PageFile::readNode(uint32_t offset, int keyLength, Fill fill, bool packLeaf) {
  checkOffset(offset, kPageSize);
  if (isHeaderPage(offset)) corrupt("page pointer into a tag header", offset);
  uint8_t buf[kPageSize];
  readRaw(offset, buf, sizeof buf);
  auto n = std::make_unique<Node>();
  n->offset = offset;
  n->keyLength = uint16_t(keyLength);
  n->fill = fill;
  uint16_t attr = le16(buf);
  if (attr > 3) corrupt("page with unknown node type " + std::to_string(attr), offset);
  if (attr & 2)
    leaf::decode(buf, keyLength, fill, *n);
  else
    interior::decode(buf, keyLength, *n);
  if (packLeaf && n->leaf) {
    // Decoded once to be known sound; from then on searched in its image.
    leaf::stats(*n, &n->stored, &n->maxRec);
    std::unique_ptr<uint8_t[]> img(new uint8_t[kPageSize]);
    std::memcpy(img.get(), buf, kPageSize);
    n->setImage(std::move(img));
    n->clearArrays();
    n->packed = true;
  }
  n->account(&cacheBytes_);
  n->used = 1;
  return n;
}

void PageFile::sweep() {
  const size_t target = room() - room() / 8;
  const size_t n = nodes_.size();
  // A leaf not used since the hand last passed is packed into its image
  // first (changed leaves too: the image is what a flush writes); a packed
  // clean page not used on the next pass goes.
  for (size_t step = 0; step < 2 * n && cacheBytes_ > target; ++step) {
    if (++hand_ >= n) hand_ = 0;
    Node* p = nodes_[hand_].get();
    if (!p) continue;
    if (p->used) {
      p->used = 0;
      continue;
    }
    if (p->leaf && !p->packed && p->pack()) continue;
    if (p->dirty || p->pending) continue;
    nodes_[hand_].reset();
  }
}

void PageFile::settle() {
  if (cacheBytes_ <= room()) return;
  sweep();
  if (cacheBytes_ <= room() || readOnly_) return;
  flush();
  sweep();
}

void PageFile::dropCache() {
  if (dirty()) return;
  nodes_.clear();
  dirtyList_.clear();
}

}  // namespace xb::cdx
