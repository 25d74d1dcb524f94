// xb::Array: an xBase array of one or two dimensions, 1-based, holding values of
// any kind side by side. Elements live in row order; a one-dimensional array has
// cols() == 0. A new array's elements are .F. Out-of-range access raises error 31.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "xbase/value/value.h"

namespace xb {

class Array {
 public:
  // `cols` 0 makes a one-dimensional array of `rows` elements. Sizes of 0 are
  // raised to 1, as DIMENSION does not make empty arrays.
  explicit Array(size_t rows = 1, size_t cols = 0);

  size_t rows() const { return rows_; }
  size_t cols() const { return cols_; }  // 0 for a one-dimensional array
  size_t size() const { return elems_.size(); }
  bool twoDimensional() const { return cols_ != 0; }

  // ALEN(a, what): 0 the number of elements, 1 the rows, 2 the columns (0 for 1-D).
  size_t alen(int what = 0) const;

  // Element by its position in row order (1-based); error 31 when outside.
  Value& at(size_t index);
  const Value& at(size_t index) const;
  // Element (row, col), both 1-based; error 31 when outside or when the array
  // has one dimension and col is not 1.
  Value& at(size_t row, size_t col);
  const Value& at(size_t row, size_t col) const;

  // DIMENSION on an existing array: the elements keep their row-order places
  // (a 3x2 array redimensioned to 2x3 reflows the same six values); new
  // places are .F., places beyond the new size are dropped.
  void redimension(size_t rows, size_t cols = 0);

  // Sets every element to `v` (STORE v TO a).
  void fill(const Value& v);

  std::vector<Value>& elements() { return elems_; }
  const std::vector<Value>& elements() const { return elems_; }

 private:
  size_t index(size_t row, size_t col) const;
  size_t rows_, cols_;
  std::vector<Value> elems_;
};

// Same dimensions and elements equal by sameValue (for tests and comparison).
bool sameArray(const Array& a, const Array& b);

}  // namespace xb
