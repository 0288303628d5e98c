#include "assignment/hungarian_optimizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/tk_log.h"

namespace Tracking {

namespace {

// Single-precision machine epsilon: reductions leave residues this small
// where exact arithmetic would leave a zero.
constexpr float ZERO_TOLERANCE = 1.1920929e-07f;
static_assert(ZERO_TOLERANCE == std::numeric_limits<float>::epsilon(), "float epsilon");

constexpr int MARK_NONE = 0;
constexpr int MARK_PRIME = 1;
constexpr int MARK_STAR = 2;

constexpr int DEFAULT_SIZE_HINT = 10;

}  // namespace

HungarianOptimizer::HungarianOptimizer() : HungarianOptimizer(DEFAULT_SIZE_HINT) {}

HungarianOptimizer::HungarianOptimizer(int sizeHint)
{
    // A negative hint reserves nothing rather than a huge unsigned amount.
    size_t hint = sizeHint > 0 ? static_cast<size_t>(sizeHint) : 0;
    mUncoveredCols.reserve(hint);
    mUncoveredRows.reserve(hint);
    mStarsInCol.reserve(hint);
    mRowCovered.reserve(hint);
    mColCovered.reserve(hint);
    // A run holds two path entries per row of the working matrix.
    mPath.reserve(2 * hint);
    mCosts.Reserve(hint, hint);
}

HungarianOptimizer::~HungarianOptimizer() = default;

bool HungarianOptimizer::IsZero(float value)
{
    return std::fabs(value) < ZERO_TOLERANCE;
}

void HungarianOptimizer::OptimizationInit()
{
    if (mInitialized) {
        return;
    }
    mWidth = static_cast<int32_t>(mCosts.Cols());
    mHeight = mWidth > 0 ? static_cast<int32_t>(mCosts.Rows()) : 0;
    mMatrixSize = std::max(mWidth, mHeight);
    mMaxCost = 0.0f;
    mInitialized = true;

    size_t n = static_cast<size_t>(mMatrixSize);
    mStarsInCol.assign(n, 0);
    mRowCovered.assign(n, false);
    mColCovered.assign(n, false);
    mPath.assign(2 * n, std::make_pair(0, 0));
    mUncoveredRows.reserve(n);
    mUncoveredCols.reserve(n);
    CollectUncovered();

    mMarks.SetSize(n, n);
    for (size_t r = 0; r < n; ++r) {
        std::fill_n(mMarks.Row(r), n, MARK_NONE);
    }

    // Cells outside the caller's region may hold values of an earlier,
    // larger run: they become zero filler.
    mCosts.SetSize(n, n);
    for (int32_t r = 0; r < mMatrixSize; ++r) {
        float* row = mCosts.Row(r);
        int32_t kept = r < mHeight ? mWidth : 0;
        for (int32_t c = 0; c < kept; ++c) {
            mMaxCost = std::max(mMaxCost, row[c]);
        }
        std::fill(row + kept, row + mMatrixSize, 0.0f);
    }
}

void HungarianOptimizer::Maximize(Assignment* out)
{
    OptimizationInit();
    for (int32_t r = 0; r < mHeight; ++r) {
        float* row = mCosts.Row(r);
        for (int32_t c = 0; c < mWidth; ++c) {
            row[c] = mMaxCost - row[c];
        }
    }
    Minimize(out);
}

void HungarianOptimizer::Minimize(Assignment* out)
{
    OptimizationInit();
    mNextStep = [this] { ReduceRows(); };
    int32_t steps = 0;
    std::function<void()> step;
    while (mNextStep && steps < mMaxIterations) {
        // Every step stores its successor (or nothing) in mNextStep: run it
        // from a local so that it never replaces the callable it runs in.
        step.swap(mNextStep);
        step();
        ++steps;
    }
    if (steps >= mMaxIterations) {
        if (mNextStep) {
            TK_LOGW("hungarian step cap %d reached on %d x %d costs: the assignment is partial",
                    mMaxIterations, mHeight, mWidth);
        }
        DropMultiStarRows();
    }

    out->clear();
    for (int32_t r = 0; r < mHeight; ++r) {
        for (int32_t c = 0; c < mWidth; ++c) {
            if (mMarks.At(r, c) == MARK_STAR) {
                out->emplace_back(r, c);
                break;
            }
        }
    }
    mInitialized = false;
}

// A run cut short may leave a row with several stars, which is no
// assignment: such rows report nothing.
void HungarianOptimizer::DropMultiStarRows()
{
    for (int32_t r = 0; r < mHeight; ++r) {
        int32_t stars = 0;
        for (int32_t c = 0; c < mWidth; ++c) {
            stars += mMarks.At(r, c) == MARK_STAR ? 1 : 0;
        }
        if (stars < 2) {
            continue;
        }
        for (int32_t c = 0; c < mWidth; ++c) {
            mMarks.At(r, c) = MARK_NONE;
        }
    }
}

void HungarianOptimizer::ReduceRows()
{
    for (int32_t r = 0; r < mMatrixSize; ++r) {
        float* row = mCosts.Row(r);
        float smallest = row[0];
        for (int32_t c = 1; c < mMatrixSize; ++c) {
            smallest = std::min(smallest, row[c]);
        }
        for (int32_t c = 0; c < mMatrixSize; ++c) {
            row[c] -= smallest;
        }
    }
    mNextStep = [this] { StarZeroes(); };
}

void HungarianOptimizer::StarZeroes()
{
    for (int32_t r = 0; r < mMatrixSize; ++r) {
        if (mRowCovered[r]) {
            continue;
        }
        const float* row = mCosts.Row(r);
        for (int32_t c = 0; c < mMatrixSize; ++c) {
            if (!IsZero(row[c]) || mColCovered[c]) {
                continue;
            }
            mMarks.At(r, c) = MARK_STAR;
            ++mStarsInCol[c];
            mRowCovered[r] = true;
            mColCovered[c] = true;
            break;
        }
    }
    ClearCovers();
    mNextStep = [this] { CoverStarredZeroes(); };
}

void HungarianOptimizer::CoverStarredZeroes()
{
    int32_t covered = 0;
    for (int32_t c = 0; c < mMatrixSize; ++c) {
        if (mStarsInCol[c] >= 1) {
            mColCovered[c] = true;
            ++covered;
        }
    }
    if (covered >= mMatrixSize) {
        mNextStep = nullptr;
        return;
    }
    CollectUncovered();
    mNextStep = [this] { PrimeZeroes(); };
}

void HungarianOptimizer::PrimeZeroes()
{
    int row = 0;
    int col = 0;
    bool found = FindListedZero(&row, &col);
    while (found) {
        mMarks.At(row, col) = MARK_PRIME;
        int32_t starCol = FindStarInRow(row);
        if (starCol == mColNotFound) {
            mPath[0] = std::make_pair(row, col);
            mNextStep = [this] { MakeAugmentingPath(); };
            return;
        }
        mRowCovered[row] = true;
        mColCovered[starCol] = false;
        found = FindNextZero(row, starCol, &row, &col);
    }
    mNextStep = [this] { AugmentPath(); };
}

// What FindZero would answer after the zero it found in `coveredRow` led to
// covering that row and uncovering `uncoveredCol`, without a full search:
// the uncovered rows above `coveredRow` held no zero in the columns
// uncovered then, so there only the new column can hold one.
bool HungarianOptimizer::FindNextZero(int32_t coveredRow, int32_t uncoveredCol, int* row, int* col)
{
    mUncoveredRows.erase(std::find(mUncoveredRows.begin(), mUncoveredRows.end(), coveredRow));
    mUncoveredCols.insert(
        std::lower_bound(mUncoveredCols.begin(), mUncoveredCols.end(), uncoveredCol), uncoveredCol);
    for (int32_t r : mUncoveredRows) {
        const float* cells = mCosts.Row(r);
        if (r < coveredRow) {
            if (IsZero(cells[uncoveredCol])) {
                *row = r;
                *col = uncoveredCol;
                return true;
            }
            continue;
        }
        for (int32_t c : mUncoveredCols) {
            if (IsZero(cells[c])) {
                *row = r;
                *col = c;
                return true;
            }
        }
    }
    return false;
}

void HungarianOptimizer::MakeAugmentingPath()
{
    // Primes sit at even positions, stars at odd ones. Every row on the
    // path after the first was covered by PrimeZeroes after priming a zero
    // in it, so the prime searched for below always exists.
    size_t k = 0;
    for (;;) {
        int32_t col = mPath[k].second;
        if (mStarsInCol[col] < 1) {
            break;
        }
        int32_t starRow = FindStarInCol(col);
        if (starRow == mRowNotFound) {
            break;
        }
        mPath[k + 1] = std::make_pair(starRow, col);
        mPath[k + 2] = std::make_pair(starRow, FindPrimeInRow(starRow));
        k += 2;
    }
    for (size_t i = 0; i <= k; ++i) {
        int& mark = mMarks.At(mPath[i].first, mPath[i].second);
        int32_t& stars = mStarsInCol[mPath[i].second];
        if (mark == MARK_STAR) {
            mark = MARK_NONE;
            --stars;
        } else {
            mark = MARK_STAR;
            ++stars;
        }
    }
    ClearPrimes();
    ClearCovers();
    mNextStep = [this] { CoverStarredZeroes(); };
}

void HungarianOptimizer::AugmentPath()
{
    // A cell of a covered row in an uncovered column gets the addition
    // first, then the subtraction, as when all additions are made before.
    float smallest = SmallestListed();
    for (int32_t r = 0; r < mMatrixSize; ++r) {
        float* row = mCosts.Row(r);
        if (mRowCovered[r]) {
            for (int32_t c = 0; c < mMatrixSize; ++c) {
                row[c] += smallest;
            }
        }
        for (int32_t c : mUncoveredCols) {
            row[c] -= smallest;
        }
    }
    mNextStep = [this] { PrimeZeroes(); };
}

bool HungarianOptimizer::FindZero(int* row, int* col)
{
    CollectUncovered();
    return FindListedZero(row, col);
}

float HungarianOptimizer::FindSmallestUncovered()
{
    CollectUncovered();
    return SmallestListed();
}

bool HungarianOptimizer::FindListedZero(int* row, int* col) const
{
    for (int32_t r : mUncoveredRows) {
        const float* cells = mCosts.Row(r);
        for (int32_t c : mUncoveredCols) {
            if (IsZero(cells[c])) {
                *row = r;
                *col = c;
                return true;
            }
        }
    }
    return false;
}

float HungarianOptimizer::SmallestListed() const
{
    float smallest = std::numeric_limits<float>::max();
    for (int32_t r : mUncoveredRows) {
        const float* cells = mCosts.Row(r);
        for (int32_t c : mUncoveredCols) {
            smallest = std::min(smallest, cells[c]);
        }
    }
    return smallest;
}

void HungarianOptimizer::CollectUncovered()
{
    mUncoveredRows.clear();
    mUncoveredCols.clear();
    for (int32_t i = 0; i < mMatrixSize; ++i) {
        if (!mRowCovered[i]) {
            mUncoveredRows.push_back(i);
        }
        if (!mColCovered[i]) {
            mUncoveredCols.push_back(i);
        }
    }
}

int32_t HungarianOptimizer::FindStarInRow(int32_t row) const
{
    const int* marks = mMarks.Row(row);
    for (int32_t c = 0; c < mMatrixSize; ++c) {
        if (marks[c] == MARK_STAR) {
            return c;
        }
    }
    return mColNotFound;
}

int32_t HungarianOptimizer::FindStarInCol(int32_t col) const
{
    for (int32_t r = 0; r < mMatrixSize; ++r) {
        if (mMarks.At(r, col) == MARK_STAR) {
            return r;
        }
    }
    return mRowNotFound;
}

int32_t HungarianOptimizer::FindPrimeInRow(int32_t row) const
{
    const int* marks = mMarks.Row(row);
    for (int32_t c = 0; c < mMatrixSize; ++c) {
        if (marks[c] == MARK_PRIME) {
            return c;
        }
    }
    return mColNotFound;
}

void HungarianOptimizer::ClearCovers()
{
    std::fill(mRowCovered.begin(), mRowCovered.end(), false);
    std::fill(mColCovered.begin(), mColCovered.end(), false);
    size_t n = static_cast<size_t>(mMatrixSize);
    mUncoveredRows.resize(n);
    mUncoveredCols.resize(n);
    std::iota(mUncoveredRows.begin(), mUncoveredRows.end(), 0);
    std::iota(mUncoveredCols.begin(), mUncoveredCols.end(), 0);
}

// Primes are only left in covered rows, one in each: PrimeZeroes primes
// only in uncovered rows and covers each such row right away, except the
// row that starts the path, whose prime the path has just starred.
void HungarianOptimizer::ClearPrimes()
{
    for (int32_t r = 0; r < mMatrixSize; ++r) {
        if (!mRowCovered[r]) {
            continue;
        }
        int32_t c = FindPrimeInRow(r);
        if (c != mColNotFound) {
            mMarks.At(r, c) = MARK_NONE;
        }
    }
}

}  // namespace Tracking
