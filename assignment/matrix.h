// Cell grids for the assignment solver: a plain grid and a grid whose
// allocated reserve grows on demand and never shrinks, so that repeated
// solves of small problems reuse the same storage.
#ifndef TK_ASSIGNMENT_MATRIX_H
#define TK_ASSIGNMENT_MATRIX_H

#include <cstddef>
#include <vector>

namespace Tracking {

// Grid of rows x cols cells, stored row after row in one block; instantiated
// for int and float.
template <typename T>
class Matrix {
public:
    // Holds exactly rows x cols cells afterwards; cells that existed keep
    // their values, new cells are 0.
    void Resize(size_t rows, size_t cols);
    // Holds exactly rows x cols cells afterwards, all 0; the storage is kept
    // when it is large enough, so a grid rebuilt every frame is not
    // reallocated.
    void Reset(size_t rows, size_t cols);

    size_t Rows() const { return mRows; }
    size_t Cols() const { return mCols; }
    T& At(size_t row, size_t col) { return mData[row * mCols + col]; }
    const T& At(size_t row, size_t col) const { return mData[row * mCols + col]; }
    // Row `row`: mCols cells one after the other.
    T* Row(size_t row) { return mData.data() + row * mCols; }
    const T* Row(size_t row) const { return mData.data() + row * mCols; }

private:
    size_t mRows = 0;
    size_t mCols = 0;
    std::vector<T> mData;
};

// Grid of rows x cols cells in use inside a reserve of at least 10 x 10.
template <typename T>
class ReservedGrid {
public:
    static constexpr size_t INITIAL_RESERVE = 10;

    ReservedGrid();

    // Sets the size in use; grows the reserve (each dimension on its own)
    // when the size exceeds it. Cell values survive a growth.
    void SetSize(size_t rows, size_t cols);
    // Grows the reserve to at least rows x cols without changing the size
    // in use.
    void Reserve(size_t rows, size_t cols);

    size_t Rows() const { return mRows; }
    size_t Cols() const { return mCols; }
    size_t ReservedRows() const { return mReservedRows; }
    size_t ReservedCols() const { return mReservedCols; }
    // Any cell inside the reserve; not checked.
    T& At(size_t row, size_t col) { return mStorage.At(row, col); }
    const T& At(size_t row, size_t col) const { return mStorage.At(row, col); }
    // Row `row` of the reserve, ReservedCols() cells.
    T* Row(size_t row) { return mStorage.Row(row); }
    const T* Row(size_t row) const { return mStorage.Row(row); }

private:
    Matrix<T> mStorage;
    size_t mReservedRows = INITIAL_RESERVE;
    size_t mReservedCols = INITIAL_RESERVE;
    size_t mRows = 0;
    size_t mCols = 0;
};

extern template class Matrix<int>;
extern template class Matrix<float>;
extern template class ReservedGrid<int>;
extern template class ReservedGrid<float>;

}  // namespace Tracking

#endif  // TK_ASSIGNMENT_MATRIX_H
