/*
 * Resizes row-major cells without changing their (row, column) position, and builds on that a
 * reserve that only grows while the size in use varies.
 */
#include "assignment/matrix.h"

#include <algorithm>

namespace Tracking {

template <typename T>
void Matrix<T>::Resize(size_t rows, size_t cols)
{
    // An equal width keeps every row offset valid, so the vector just grows or shrinks at its end.
    if (cols == mCols) {
        mData.resize(rows * cols, T(0));
        mRows = rows;
        return;
    }
    // From 10 to 12 columns, cell (1, 0) moves from index 10 to 12.
    std::vector<T> cells(rows * cols, T(0));
    size_t keptRows = std::min(rows, mRows);
    size_t keptCols = std::min(cols, mCols);
    for (size_t r = 0; r < keptRows; ++r) {
        std::copy_n(mData.begin() + r * mCols, keptCols, cells.begin() + r * cols);
    }
    mData.swap(cells);
    mRows = rows;
    mCols = cols;
}

template <typename T>
void Matrix<T>::Reset(size_t rows, size_t cols)
{
    mData.assign(rows * cols, T(0));
    mRows = rows;
    mCols = cols;
}

template <typename T>
ReservedGrid<T>::ReservedGrid()
{
    mStorage.Resize(mReservedRows, mReservedCols);
}

template <typename T>
void ReservedGrid<T>::SetSize(size_t rows, size_t cols)
{
    mRows = rows;
    mCols = cols;
    Reserve(rows, cols);
}

template <typename T>
void ReservedGrid<T>::Reserve(size_t rows, size_t cols)
{
    if (rows <= mReservedRows && cols <= mReservedCols) {
        return;
    }
    // A 4 x 12 request on a 10 x 10 reserve gives 10 x 12.
    mReservedRows = std::max(mReservedRows, rows);
    mReservedCols = std::max(mReservedCols, cols);
    mStorage.Resize(mReservedRows, mReservedCols);
}

// The member bodies are visible only here, so another element type needs its own line to link.
template class Matrix<int>;
template class Matrix<float>;
template class ReservedGrid<int>;
template class ReservedGrid<float>;

}  // namespace Tracking
