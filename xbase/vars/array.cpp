#include "xbase/vars/array.h"

#include "xbase/value/error.h"

namespace xb {

Array::Array(size_t rows, size_t cols) : rows_(rows ? rows : 1), cols_(cols), elems_(rows_ * (cols_ ? cols_ : 1)) {}

size_t Array::alen(int what) const {
  switch (what) {
    case 1: return rows_;
    case 2: return cols_;
    default: return elems_.size();
  }
}

Value& Array::at(size_t i) {
  if (i < 1 || i > elems_.size()) throw Error::of(err::SubscriptOutOfBounds);
  return elems_[i - 1];
}
const Value& Array::at(size_t i) const { return const_cast<Array*>(this)->at(i); }

size_t Array::index(size_t row, size_t col) const {
  size_t width = cols_ ? cols_ : 1;
  if (row < 1 || row > rows_ || col < 1 || col > width) throw Error::of(err::SubscriptOutOfBounds);
  return (row - 1) * width + (col - 1);
}

Value& Array::at(size_t row, size_t col) { return elems_[index(row, col)]; }
const Value& Array::at(size_t row, size_t col) const { return elems_[index(row, col)]; }

void Array::redimension(size_t rows, size_t cols) {
  rows_ = rows ? rows : 1;
  cols_ = cols;
  elems_.resize(rows_ * (cols_ ? cols_ : 1));
}

void Array::fill(const Value& v) {
  for (auto& e : elems_) e = v;
}

bool sameArray(const Array& a, const Array& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!sameValue(a.elements()[i], b.elements()[i])) return false;
  return true;
}

}  // namespace xb
