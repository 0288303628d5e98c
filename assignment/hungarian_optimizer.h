// Optimal one-to-one assignment between the rows and the columns of a
// rectangular matrix of single-precision costs (Munkres), run as a machine
// of six steps that hand over through a stored next step.
//
// Use: Costs()->SetSize(rows, cols), write every cell in use, then call
// Maximize or Minimize once. A run consumes the costs (they are changed in
// place): fill them again before the next run. The result holds one
// (row, column) pair per assigned row, in ascending row order, and only
// cells of the caller's rows x cols region; min(rows, cols) pairs unless a
// run hits the step cap. Storage persists across runs, so a grown optimizer
// allocates nothing more.
#ifndef TK_ASSIGNMENT_HUNGARIAN_OPTIMIZER_H
#define TK_ASSIGNMENT_HUNGARIAN_OPTIMIZER_H

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "assignment/matrix.h"

namespace Tracking {

class HungarianOptimizer {
public:
    using Assignment = std::vector<std::pair<int32_t, int32_t>>;

    HungarianOptimizer();
    // sizeHint: expected side of the problems; capacity is reserved for it.
    explicit HungarianOptimizer(int sizeHint);
    ~HungarianOptimizer();

    ReservedGrid<float>* Costs() { return &mCosts; }

    // Replaces *out with an assignment of maximum total value.
    void Maximize(Assignment* out);
    // Replaces *out with an assignment of minimum total cost.
    void Minimize(Assignment* out);

    // Prepares a run; does nothing while a run is prepared.
    void OptimizationInit();

    // The steps, in the order the machine runs them; each sets the next
    // one (none once finished).
    void ReduceRows();
    void StarZeroes();
    void CoverStarredZeroes();
    void PrimeZeroes();
    void MakeAugmentingPath();
    void AugmentPath();

    // First uncovered zero, rows then columns ascending.
    bool FindZero(int* row, int* col);
    // Smallest uncovered cell; the largest float when nothing is uncovered.
    float FindSmallestUncovered();

private:
    // Between steps the two index lists hold exactly the uncovered rows and
    // columns: every change of a cover updates them, so the steps search
    // them without rebuilding.
    static bool IsZero(float value);
    void CollectUncovered();
    bool FindListedZero(int* row, int* col) const;
    float SmallestListed() const;
    bool FindNextZero(int32_t coveredRow, int32_t uncoveredCol, int* row, int* col);
    int32_t FindStarInRow(int32_t row) const;
    int32_t FindStarInCol(int32_t col) const;
    int32_t FindPrimeInRow(int32_t row) const;
    void ClearCovers();
    void ClearPrimes();
    void DropMultiStarRows();

    int32_t mRowNotFound = -1;
    int32_t mColNotFound = -2;
    // Steps of one run. Each augmentation of the matching takes at most
    // 2n + 3 steps on an n x n problem (one cover, at most n rounds of
    // priming and cost adjustment, each covering a row, then the path), and
    // there are at most n: 232 steps for the 10 x 10 problem of the largest
    // frame (six targets, ten detections). The cap is four times that, so
    // the pipeline never reaches it; it bounds the time of larger problems
    // and of costs that are not finite, which end with a partial answer and
    // a warning instead of running on.
    int32_t mMaxIterations = 1000;
    std::vector<int32_t> mUncoveredCols;
    std::vector<int32_t> mUncoveredRows;
    std::vector<std::pair<int32_t, int32_t>> mPath;
    std::vector<int32_t> mStarsInCol;
    std::vector<uint8_t> mRowCovered;
    std::vector<uint8_t> mColCovered;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mMatrixSize = 0;
    bool mInitialized = false;
    std::function<void()> mNextStep;
    float mMaxCost = 0.0f;
    ReservedGrid<float> mCosts;
    ReservedGrid<int> mMarks;
};

}  // namespace Tracking

#endif  // TK_ASSIGNMENT_HUNGARIAN_OPTIMIZER_H
