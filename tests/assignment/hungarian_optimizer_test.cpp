/*
 * Checks the Hungarian assignment solver and the two matrix templates it builds on against
 * independent answers. Most solver tests draw a seeded random grid, pass it through Solve, check
 * the shape of the result with ExpectWellFormed, and compare either its total with an exhaustive
 * search or its pairs with a plain reference implementation. Totals prove optimality, while pair
 * comparisons also pin which of several equally good answers is picked. Other tests reuse one
 * optimizer across sizes to expose leftover state, call its preparation and search steps directly,
 * or count heap allocations. When filling costs by hand, set the size first, then write the cells,
 * then run.
 */
#include "assignment/hungarian_optimizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "assignment/munkres_reference.h"
#include "platform/tk_log.h"
#include "support/alloc_counter.h"
#include "test_support/capture_sink.h"

namespace Tracking {
namespace {

using Assignment = HungarianOptimizer::Assignment;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;
using Grid = std::vector<std::vector<float>>;

enum class Goal { MAXIMIZE, MINIMIZE };

const char* GoalName(Goal goal)
{
    return goal == Goal::MAXIMIZE ? "Maximize" : "Minimize";
}

size_t RowsOf(const Grid& g)
{
    return g.size();
}

// The width is read from the first row, so grids must be rectangular. A grid without rows reports
// 0 columns whatever width was asked for, while three empty rows still count as 3 x 0.
size_t ColsOf(const Grid& g)
{
    return g.empty() ? 0 : g[0].size();
}

// Fills the optimizer's matrix the way the association does, then runs.
Assignment Solve(HungarianOptimizer& optimizer, const Grid& costs, Goal goal)
{
    // The matrix belongs to the optimizer, so a reused one still holds earlier values here.
    // SetSize does not clear them, which is why the loop below writes the whole region.
    ReservedGrid<float>* m = optimizer.Costs();
    m->SetSize(RowsOf(costs), ColsOf(costs));
    for (size_t r = 0; r < RowsOf(costs); ++r) {
        for (size_t c = 0; c < ColsOf(costs); ++c) {
            m->At(r, c) = costs[r][c];
        }
    }
    Assignment out = {{99, 99}};  // must be replaced, not appended to
    if (goal == Goal::MAXIMIZE) {
        optimizer.Maximize(&out);
    } else {
        optimizer.Minimize(&out);
    }
    return out;
}

Assignment Solve(const Grid& costs, Goal goal)
{
    // A fresh optimizer has no cells or marks from earlier runs, which makes this overload the
    // baseline for the reuse test.
    HungarianOptimizer optimizer;
    return Solve(optimizer, costs, goal);
}

// Ascending rows, one pair per row and per column, all inside the region.
void ExpectWellFormed(const Assignment& a, size_t rows, size_t cols)
{
    // Only columns need a record of use: strictly ascending rows already rule out a repeated row.
    std::vector<bool> colUsed(cols, false);
    for (size_t i = 0; i < a.size(); ++i) {
        // The range checks are fatal because the column indexes colUsed further down. A failure
        // leaves this helper but not the calling test, which carries on with its own checks.
        ASSERT_GE(a[i].first, 0);
        ASSERT_LT(static_cast<size_t>(a[i].first), rows);
        ASSERT_GE(a[i].second, 0);
        ASSERT_LT(static_cast<size_t>(a[i].second), cols);
        if (i > 0) {
            EXPECT_LT(a[i - 1].first, a[i].first) << "rows not strictly ascending";
        }
        EXPECT_FALSE(colUsed[a[i].second]) << "column " << a[i].second << " used twice";
        colUsed[a[i].second] = true;
    }
}

double Total(const Grid& g, const Assignment& a)
{
    // Summing in double keeps integer cells exact, so those totals can be compared for equality.
    // An empty assignment totals 0.
    double total = 0.0;
    for (const auto& p : a) {
        total += g[p.first][p.second];
    }
    return total;
}

Grid Transposed(const Grid& g)
{
    Grid t(ColsOf(g), std::vector<float>(RowsOf(g)));
    for (size_t r = 0; r < RowsOf(g); ++r) {
        for (size_t c = 0; c < ColsOf(g); ++c) {
            t[c][r] = g[r][c];
        }
    }
    return t;
}

bool Better(Goal goal, double candidate, double best)
{
    // The comparison is strict, so a tie keeps the earlier best, and an infinite starting value
    // loses to any finite total.
    return goal == Goal::MAXIMIZE ? candidate > best : candidate < best;
}

// Best total over every permutation of the columns, the first `rows` of
// which are the columns of rows 0, 1, ... (rows <= cols).
double BruteForceBest(const Grid& g, Goal goal)
{
    // Swapping rows and columns leaves the set of possible totals unchanged, and the swapped grid
    // has no more rows than columns, so the recursion goes one level deep at most.
    if (RowsOf(g) > ColsOf(g)) {
        return BruteForceBest(Transposed(g), goal);
    }
    std::vector<int> perm(ColsOf(g));
    // next_permutation walks in sorted order and stops after the last arrangement, so the start
    // must be ascending or some would be skipped.
    std::iota(perm.begin(), perm.end(), 0);
    double best = goal == Goal::MAXIMIZE ? -INFINITY : INFINITY;
    do {
        double total = 0.0;
        // Entries of perm past the last row are ignored. With 2 rows and 3 columns, perm {2, 0, 1}
        // adds g[0][2] and g[1][0] and leaves column 1 unmatched.
        for (size_t r = 0; r < RowsOf(g); ++r) {
            total += g[r][perm[r]];
        }
        if (Better(goal, total, best)) {
            best = total;
        }
    } while (std::next_permutation(perm.begin(), perm.end()));
    return best;
}

// The same optimum by dynamic programming over the sets of used columns,
// for sizes where permutations are too many (rows <= cols <= 20).
double ExactBest(const Grid& g, Goal goal)
{
    if (RowsOf(g) > ColsOf(g)) {
        return ExactBest(Transposed(g), goal);
    }
    size_t cols = ColsOf(g);
    double worst = goal == Goal::MAXIMIZE ? -INFINITY : INFINITY;
    // best[mask] is the best total when the first rows, as many as mask has bits, take exactly the
    // columns in mask. The value worst marks a set not reached yet. The table has 2^cols entries,
    // 32768 for 15 columns, which is what limits the width.
    std::vector<double> best(size_t{1} << cols, worst);
    best[0] = 0.0;
    // Without rows the empty assignment is the answer, with total 0. Otherwise the answer starts
    // at worst, so that the first complete set replaces it.
    double answer = RowsOf(g) == 0 ? 0.0 : worst;
    // Ascending order is enough because adding a column makes the mask larger: best[mask] is final
    // before it is extended. Maximizing {{1, 1}, {1, 0}}, masks 1 and 2 both get 1, then mask 3
    // gets 1 + 0 = 1 from mask 1 and 1 + 1 = 2 from mask 2.
    for (size_t mask = 0; mask < best.size(); ++mask) {
        // The number of used columns is also the index of the next row to place: mask 0b101 means
        // rows 0 and 1 are done and row 2 comes next.
        size_t row = static_cast<size_t>(__builtin_popcountll(mask));
        if (best[mask] == worst || row > RowsOf(g)) {
            continue;
        }
        // With more columns than rows, a complete assignment can leave any of the columns unused,
        // so the answer is the best over all masks with this many bits, not the entry of the full
        // mask.
        if (row == RowsOf(g)) {
            answer = Better(goal, best[mask], answer) ? best[mask] : answer;
            continue;
        }
        for (size_t c = 0; c < cols; ++c) {
            size_t next = mask | (size_t{1} << c);
            if (next == mask) {
                continue;
            }
            double total = best[mask] + g[row][c];
            if (Better(goal, total, best[next])) {
                best[next] = total;
            }
        }
    }
    return answer;
}

// Cell values: integers make every total exact, so optimality is checked
// for equality, ties included; uniform values look like IoU, and sparse
// ones like the IoU of boxes that mostly do not overlap.
enum class Values { SMALL_INTEGERS, SIGNED_INTEGERS, UNIFORM, SPARSE };

// The same seed repeats the same grids with a given standard library. The distributions are not
// specified bit for bit, so another library may produce other cells, and no test may rely on
// particular random values.
Grid RandomGrid(std::mt19937& rng, size_t rows, size_t cols, Values values)
{
    std::uniform_int_distribution<int> small(0, 9);
    std::uniform_int_distribution<int> signedInt(-20, 20);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    Grid g(rows, std::vector<float>(cols));
    for (auto& row : g) {
        for (float& cell : row) {
            switch (values) {
                case Values::SMALL_INTEGERS:
                    cell = static_cast<float>(small(rng));
                    break;
                case Values::SIGNED_INTEGERS:
                    cell = static_cast<float>(signedInt(rng));
                    break;
                case Values::UNIFORM:
                    cell = uniform(rng);
                    break;
                case Values::SPARSE:
                    // The first draw decides whether the cell is zero, about 60% of the time, and
                    // a second one supplies the value. Reusing the first draw would limit nonzero
                    // cells to 0.6 and above.
                    cell = uniform(rng) < 0.6f ? 0.0f : uniform(rng);
                    break;
            }
        }
    }
    return g;
}

double Tolerance(Values values)
{
    // A tolerance of 0 turns EXPECT_NEAR into an exact check for the integer grids. Fractional
    // cells get some slack because float rounding may decide between nearly equal totals.
    return values == Values::UNIFORM || values == Values::SPARSE ? 1e-4 : 0.0;
}

// --- Matrix templates -----------------------------------------------------

TEST(MatrixTest, ResizeKeepsCellsZeroFillsNewOnesAndDropsSurplus)
{
    Matrix<int> m;
    m.Resize(2, 3);
    for (size_t r = 0; r < 2; ++r) {
        for (size_t c = 0; c < 3; ++c) {
            // The value encodes the position and is nonzero everywhere, so a cell that moved or
            // was cleared shows up: cell (1, 2) holds 13.
            m.At(r, c) = static_cast<int>(10 * r + c + 1);
        }
    }
    m.Resize(4, 5);
    EXPECT_EQ(m.Rows(), 4u);
    EXPECT_EQ(m.Cols(), 5u);
    for (size_t r = 0; r < 4; ++r) {
        for (size_t c = 0; c < 5; ++c) {
            int expected = r < 2 && c < 3 ? static_cast<int>(10 * r + c + 1) : 0;
            EXPECT_EQ(m.At(r, c), expected) << r << "," << c;
        }
    }
    // Shrinking and growing again must not uncover old values. Cells (0, 2) and (1, 0) held 3 and
    // 11 before the shrink and must read 0 afterwards.
    m.Resize(1, 2);
    m.Resize(2, 3);
    EXPECT_EQ(m.At(0, 0), 1);
    EXPECT_EQ(m.At(0, 1), 2);
    EXPECT_EQ(m.At(0, 2), 0) << "dropped cell came back";
    EXPECT_EQ(m.At(1, 0), 0) << "dropped row came back";
}

// The association rebuilds its cost grid for every round: a new shape that
// fits the storage already held is cleared in place.
TEST(MatrixTest, ResetZeroesEveryCellAndKeepsTheStorageItFits)
{
    Matrix<float> m;
    // This first shape sets the storage: the shapes in the loop need at most its 60 cells and so
    // must not allocate.
    m.Reset(6, 10);
    for (size_t r = 0; r < 6; ++r) {
        for (size_t c = 0; c < 10; ++c) {
            m.At(r, c) = 1.0f;
        }
    }
    struct Shape {
        size_t rows, cols;
    };
    for (const Shape& s : {Shape{3, 2}, Shape{2, 3}, Shape{6, 10}, Shape{0, 4}, Shape{1, 1}}) {
        SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols));
        // The counter starts after the trace strings are built and is read straight after Reset,
        // so it measures that call alone.
        tktest::AllocationCounter counter;
        m.Reset(s.rows, s.cols);
        EXPECT_EQ(counter.Count(), 0u);
        EXPECT_EQ(m.Rows(), s.rows);
        EXPECT_EQ(m.Cols(), s.cols);
        for (size_t r = 0; r < s.rows; ++r) {
            for (size_t c = 0; c < s.cols; ++c) {
                EXPECT_EQ(m.At(r, c), 0.0f) << r << "," << c;
                // Dirtying the cells gives the next Reset something to clear. The later 6 x 10
                // shape also covers cells the smaller shapes left out, which still need clearing
                // from the first fill.
                m.At(r, c) = 1.0f;
            }
        }
    }
    // 70 cells exceed every earlier shape, so this Reset has to grow, and no allocation count is
    // checked.
    m.Reset(7, 10);
    EXPECT_EQ(m.At(6, 9), 0.0f) << "a grown grid starts cleared too";
}

TEST(ReservedGridTest, StartsEmptyInsideAZeroedTenByTenReserve)
{
    ReservedGrid<float> m;
    EXPECT_EQ(m.Rows(), 0u);
    EXPECT_EQ(m.Cols(), 0u);
    EXPECT_EQ(m.ReservedRows(), 10u);
    EXPECT_EQ(m.ReservedCols(), 10u);
    // The size in use is 0 x 0 here, yet At reaches any reserved cell. Later tests rely on this to
    // look past the active region.
    EXPECT_EQ(m.At(9, 9), 0.0f);
}

TEST(ReservedGridTest, GrowsEachDimensionOnItsOwnKeepsValuesAndNeverShrinks)
{
    ReservedGrid<int> m;
    m.SetSize(4, 6);
    for (size_t r = 0; r < 4; ++r) {
        for (size_t c = 0; c < 6; ++c) {
            m.At(r, c) = static_cast<int>(100 * r + c + 1);
        }
    }
    struct Step {
        size_t rows, cols, reservedRows, reservedCols;
    };
    const Step steps[] = {
        {12, 5, 12, 10},  // rows grow, columns keep their reserve
        {2, 2, 12, 10},   // smaller size in use, reserve kept
        {3, 30, 12, 30},  // columns grow
        {0, 0, 12, 30},
    };
    // The steps build on one another, since the reserve after one is the starting point of the
    // next. The 4 x 6 values are read back even when the size in use is 2 x 2 or 0 x 0, which
    // shows that SetSize leaves cells alone.
    for (const Step& s : steps) {
        m.SetSize(s.rows, s.cols);
        EXPECT_EQ(m.Rows(), s.rows);
        EXPECT_EQ(m.Cols(), s.cols);
        EXPECT_EQ(m.ReservedRows(), s.reservedRows);
        EXPECT_EQ(m.ReservedCols(), s.reservedCols);
        for (size_t r = 0; r < 4; ++r) {
            for (size_t c = 0; c < 6; ++c) {
                EXPECT_EQ(m.At(r, c), static_cast<int>(100 * r + c + 1)) << r << "," << c;
            }
        }
    }
    // This is the last cell of the grown 12 x 30 reserve. Nothing has written it, so it shows that
    // added storage starts zeroed.
    EXPECT_EQ(m.At(11, 29), 0);
}

// --- Optimality -----------------------------------------------------------

struct OptimalityParam {
    Goal goal;
    Values values;
};

// Two tests share this fixture, so each goal and value kind runs through both the optimality check
// and the comparison with the reference.
class HungarianOptimalityTest : public ::testing::TestWithParam<OptimalityParam> {};

TEST_P(HungarianOptimalityTest, MatchesBruteForceUpToSevenBySeven)
{
    const OptimalityParam p = GetParam();
    // Each parameter gets its own seed, so one can be rerun alone with the same grids. Minimizing
    // uniform values, for example, uses 1234 + 14 + 1 = 1249.
    std::mt19937 rng(1234u + static_cast<unsigned>(p.values) * 7u +
                     (p.goal == Goal::MAXIMIZE ? 0u : 1u));
    // Brute force goes through the permutations of the longer side, up to 7! = 5040 per grid, for
    // 49 shapes of 12 trials each. That cost keeps the sides at 7.
    for (size_t rows = 1; rows <= 7; ++rows) {
        for (size_t cols = 1; cols <= 7; ++cols) {
            for (int trial = 0; trial < 12; ++trial) {
                Grid g = RandomGrid(rng, rows, cols, p.values);
                Assignment a = Solve(g, p.goal);
                SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols) + " trial " +
                             std::to_string(trial));
                ExpectWellFormed(a, rows, cols);
                // The smaller side must be matched in full. Leaving out a pair with a negative
                // value would raise a maximized total, but it is not allowed.
                EXPECT_EQ(a.size(), std::min(rows, cols));
                EXPECT_NEAR(Total(g, a), BruteForceBest(g, p.goal), Tolerance(p.values));
            }
        }
    }
}

// Square sizes around the 10 x 10 reserve: the reserve holds up to 10 and
// grows at 11 only.
TEST(HungarianSizesTest, OptimalAroundTheReserve)
{
    std::mt19937 rng(99u);
    for (size_t n : {0u, 1u, 9u, 10u, 11u}) {
        for (Goal goal : {Goal::MAXIMIZE, Goal::MINIMIZE}) {
            SCOPED_TRACE(std::to_string(n) + " " + GoalName(goal));
            HungarianOptimizer optimizer;
            Grid g = RandomGrid(rng, n, n, Values::SMALL_INTEGERS);
            Assignment a = Solve(optimizer, g, goal);
            ExpectWellFormed(a, n, n);
            EXPECT_EQ(a.size(), n);
            // Small integers make both totals exact, so plain equality holds. At n = 11 the table
            // has 2048 entries, where permutations would number 39916800.
            EXPECT_EQ(Total(g, a), ExactBest(g, goal));
            EXPECT_EQ(optimizer.Costs()->ReservedRows(), std::max<size_t>(n, 10));
            EXPECT_EQ(optimizer.Costs()->ReservedCols(), std::max<size_t>(n, 10));
        }
    }
}

// A reused optimizer holds cells and marks of the earlier runs beyond the
// new region; they must act as zero filler, not as costs.
TEST(HungarianReuseTest, ReusedOptimizerAnswersAsAFreshOne)
{
    std::mt19937 rng(7u);
    struct Shape {
        size_t rows, cols;
    };
    // Large and small shapes alternate so that 4 x 2 runs on top of cells left by 12 x 15, and 15
    // x 12 then changes which side is longer.
    const Shape shapes[] = {{3, 3}, {12, 15}, {4, 2}, {15, 12}, {2, 5}};
    for (Goal goal : {Goal::MAXIMIZE, Goal::MINIMIZE}) {
        HungarianOptimizer reused;
        for (const Shape& s : shapes) {
            SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols) + " " +
                         GoalName(goal));
            Grid g = RandomGrid(rng, s.rows, s.cols, Values::UNIFORM);
            Assignment fromReused = Solve(reused, g, goal);
            // The pairs must be identical, not just equally good, so leftover state may not even
            // change how a tie is settled.
            EXPECT_EQ(fromReused, Solve(g, goal));
            ExpectWellFormed(fromReused, s.rows, s.cols);
            EXPECT_EQ(fromReused.size(), std::min(s.rows, s.cols));
            EXPECT_NEAR(Total(g, fromReused), ExactBest(g, goal), 1e-4);
        }
        // The two maxima come from different shapes: 15 columns from 12 x 15 and 15 rows from 15 x
        // 12. The smaller runs in between and after must not reduce either.
        EXPECT_EQ(reused.Costs()->ReservedRows(), 15u);
        EXPECT_EQ(reused.Costs()->ReservedCols(), 15u);
    }
}

// --- Same choices as the plain transcription ------------------------------

Pairs Reference(const Grid& g, Goal goal)
{
    return tktest::ReferenceMunkres::Solve(g, goal == Goal::MAXIMIZE);
}

// Every shape up to 15 x 15 on one reused optimizer: the searches that skip
// work must pick the same zeros as full searches, and cells left over from
// larger runs must not leak into smaller ones.
TEST_P(HungarianOptimalityTest, SameChoicesAsThePlainTranscription)
{
    const OptimalityParam p = GetParam();
    // The goal is left out of the seed, so maximizing and minimizing are checked on the same
    // grids.
    std::mt19937 rng(77u + static_cast<unsigned>(p.values));
    HungarianOptimizer reused;
    for (size_t rows = 0; rows <= 15; ++rows) {
        for (size_t cols = 0; cols <= 15; ++cols) {
            for (int trial = 0; trial < 3; ++trial) {
                Grid g = RandomGrid(rng, rows, cols, p.values);
                SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols) + " trial " +
                             std::to_string(trial));
                // Comparing pairs is stricter than comparing totals, which matters most for the
                // integer and sparse grids with their many ties. The first mismatch ends the test,
                // because further runs on the same optimizer would add little but noise.
                ASSERT_EQ(Solve(reused, g, p.goal), Reference(g, p.goal));
            }
        }
    }
}

std::string OptimalityName(const ::testing::TestParamInfo<OptimalityParam>& info)
{
    // The order must follow the Values enumerators, as the enum value is the index. A new
    // enumerator needs an entry here and parameters in the list below. Minimizing SPARSE, index 3,
    // gives "MinimizeSparse".
    const char* values[] = {"SmallIntegers", "SignedIntegers", "Uniform", "Sparse"};
    return std::string(GoalName(info.param.goal)) + values[static_cast<int>(info.param.values)];
}

INSTANTIATE_TEST_SUITE_P(GoalsAndValues, HungarianOptimalityTest,
                         ::testing::Values(OptimalityParam{Goal::MAXIMIZE, Values::SMALL_INTEGERS},
                                           OptimalityParam{Goal::MAXIMIZE, Values::SIGNED_INTEGERS},
                                           OptimalityParam{Goal::MAXIMIZE, Values::UNIFORM},
                                           OptimalityParam{Goal::MAXIMIZE, Values::SPARSE},
                                           OptimalityParam{Goal::MINIMIZE, Values::SMALL_INTEGERS},
                                           OptimalityParam{Goal::MINIMIZE, Values::SIGNED_INTEGERS},
                                           OptimalityParam{Goal::MINIMIZE, Values::UNIFORM},
                                           OptimalityParam{Goal::MINIMIZE, Values::SPARSE}),
                         OptimalityName);

// Costs that are the product of the row and the column index need a number
// of steps that grows with the cube of the side: from about 31 x 31 on, a
// run stops at the 1000-step cap. The partial answer must be the one of as
// many steps.
TEST(HungarianStepCapTest, PartialAnswerMatchesThePlainTranscription)
{
    // Counts the runs that ended early. Without the check at the end, the test would still pass if
    // no size reached the cap and the partial case went untested.
    int capped = 0;
    for (size_t n = 28; n <= 40; n += 3) {
        // The second shape is wider, never taller, so a complete answer has n pairs in both cases
        // and fewer than n means a partial one.
        for (size_t cols : {n, n + 2}) {
            Grid g(n, std::vector<float>(cols));
            for (size_t r = 0; r < n; ++r) {
                for (size_t c = 0; c < cols; ++c) {
                    g[r][c] = static_cast<float>(r * c);
                }
            }
            for (Goal goal : {Goal::MAXIMIZE, Goal::MINIMIZE}) {
                SCOPED_TRACE(std::to_string(n) + "x" + std::to_string(cols) + " " + GoalName(goal));
                // A new sink for each run, in place before the solver starts, keeps the warning
                // count limited to this run.
                xq::log::CaptureSink log;
                Assignment a = Solve(g, goal);
                ExpectWellFormed(a, n, cols);
                EXPECT_EQ(a, Reference(g, goal));
                const bool partial = a.size() < n;
                capped += partial ? 1 : 0;
                // The expected text includes the sizes in use, so rewording the solver's message
                // means changing it here too.
                const std::string warning = "hungarian step cap 1000 reached on " +
                                            std::to_string(n) + " x " + std::to_string(cols) +
                                            " costs: the assignment is partial";
                // Checked both ways: a capped run warns exactly once, and a complete run does not
                // warn at all.
                EXPECT_EQ(log.Count(xq::log::Level::Warn, warning), partial ? 1u : 0u)
                    << log.Dump();
            }
        }
    }
    EXPECT_GT(capped, 0) << "no run reached the cap";
}

// --- Ties and edge cases --------------------------------------------------

struct EdgeCase {
    // Becomes part of the test name, so it must be unique in the list and made of characters valid
    // in an identifier.
    const char* name;
    Goal goal;
    Grid costs;
    // Compared pair by pair, so the rows must be listed in ascending order, and where totals tie
    // this fixes which answer is right.
    Pairs expected;
};

class HungarianEdgeCaseTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(HungarianEdgeCaseTest, GivesTheExpectedPairs)
{
    const EdgeCase& e = GetParam();
    Assignment a = Solve(e.costs, e.goal);
    EXPECT_EQ(a, e.expected);
}

std::string EdgeCaseName(const ::testing::TestParamInfo<EdgeCase>& info)
{
    return info.param.name;
}

// The totals behind some cases: TwoByThree takes 0.9 + 0.7 = 1.6 over 0.8 + 0.1 = 0.9, AllNegative
// takes -1 - 2 = -3 over -5 - 4 = -9, and AllNegativeRectangular reaches -1 - 0.5 = -1.5. In
// OneByThreeFirstLargest columns 1 and 2 tie at 0.8 and the lower one wins. EpsilonIsNotZero uses
// exactly the float machine epsilon, so a cell equal to the threshold must count as nonzero, which
// moves the choice to column 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, HungarianEdgeCaseTest,
    ::testing::Values(
        EdgeCase{"Empty", Goal::MAXIMIZE, {}, {}},
        EdgeCase{"EmptyMinimize", Goal::MINIMIZE, {}, {}},
        EdgeCase{"RowsWithoutColumns", Goal::MAXIMIZE, {{}, {}, {}}, {}},
        EdgeCase{"OneNegativeCell", Goal::MAXIMIZE, {{-3.5f}}, {{0, 0}}},
        EdgeCase{"OneNegativeCellMinimize", Goal::MINIMIZE, {{-3.5f}}, {{0, 0}}},
        // Total 2 off the diagonal beats the diagonal's 1.
        EdgeCase{"OffDiagonalWins", Goal::MAXIMIZE, {{1, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        // Stars go to the first free column of each row.
        EdgeCase{"AllEqualGivesDiagonal",
                 Goal::MAXIMIZE,
                 {{0.5f, 0.5f, 0.5f, 0.5f},
                  {0.5f, 0.5f, 0.5f, 0.5f},
                  {0.5f, 0.5f, 0.5f, 0.5f},
                  {0.5f, 0.5f, 0.5f, 0.5f}},
                 {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        EdgeCase{"AllEqualMinimizeGivesDiagonal",
                 Goal::MINIMIZE,
                 {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
                 {{0, 0}, {1, 1}, {2, 2}}},
        EdgeCase{"ThreeByOne", Goal::MAXIMIZE, {{0.2f}, {0.9f}, {0.5f}}, {{1, 0}}},
        EdgeCase{"ThreeByOneMinimize", Goal::MINIMIZE, {{0.2f}, {0.1f}, {0.5f}}, {{1, 0}}},
        EdgeCase{"OneByThreeFirstLargest", Goal::MAXIMIZE, {{0.3f, 0.8f, 0.8f}}, {{0, 1}}},
        EdgeCase{"TwoByThree",
                 Goal::MAXIMIZE,
                 {{0.9f, 0.1f, 0.0f}, {0.8f, 0.7f, 0.0f}},
                 {{0, 0}, {1, 1}}},
        // Largest total of negative cells: smallest total of magnitudes.
        EdgeCase{"AllNegative", Goal::MAXIMIZE, {{-5, -1}, {-2, -4}}, {{0, 1}, {1, 0}}},
        EdgeCase{"AllNegativeRectangular",
                 Goal::MAXIMIZE,
                 {{-5, -1, -3}, {-2, -4, -0.5f}},
                 {{0, 1}, {1, 2}}},
        // 1e-8 counts as zero, and the first zero of the row is starred.
        EdgeCase{"BelowEpsilonIsZero", Goal::MINIMIZE, {{1e-8f, 0.0f}}, {{0, 0}}},
        EdgeCase{"EpsilonIsNotZero", Goal::MINIMIZE, {{1.1920929e-07f, 0.0f}}, {{0, 1}}}),
    EdgeCaseName);

// Costs that are not numbers (a degenerate IoU) or infinite must still give
// a well-formed answer.
TEST(HungarianRobustnessTest, NotANumberCellsGiveAWellFormedAnswer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Grid grids[] = {
        {{nan}},
        {{0.8f, nan}, {nan, 0.5f}},
        {{nan, nan, nan}, {nan, nan, nan}},
        {{0.1f, 0.9f}, {nan, 0.3f}, {0.7f, 0.2f}},
        {{0.2f, 0.4f, 0.1f}, {0.5f, 0.3f, nan}, {0.6f, 0.1f, 0.8f}, {nan, 0.9f, 0.2f}},
        {{-INFINITY, 1.0f}, {2.0f, INFINITY}},
    };
    for (const Grid& g : grids) {
        for (Goal goal : {Goal::MAXIMIZE, Goal::MINIMIZE}) {
            Assignment a = Solve(g, goal);
            ExpectWellFormed(a, RowsOf(g), ColsOf(g));
            // Pairs are compared instead of totals, because a sum that includes a NaN is not equal
            // even to itself.
            EXPECT_EQ(a, Reference(g, goal));
        }
    }
}

// --- Steps and searches ---------------------------------------------------

TEST(HungarianSearchTest, SearchesSeeFillerCellsAsZeros)
{
    HungarianOptimizer optimizer;
    ReservedGrid<float>* m = optimizer.Costs();
    m->SetSize(10, 10);
    for (size_t r = 0; r < 10; ++r) {
        for (size_t c = 0; c < 10; ++c) {
            m->At(r, c) = 7.0f;  // stale values, outside the next region
        }
    }
    // Shrinking keeps the 7s in the reserve, so row 2 of the 3 x 3 working matrix lies on stale
    // values. A search that read them would find no zero, since the six real cells are nonzero as
    // well.
    m->SetSize(2, 3);
    const float cells[2][3] = {{5, 4, 3}, {6, 2, 8}};
    for (size_t r = 0; r < 2; ++r) {
        for (size_t c = 0; c < 3; ++c) {
            m->At(r, c) = cells[r][c];
        }
    }
    // Called directly so that the searches can be examined on the prepared state, before any
    // solving step has covered a row or column.
    optimizer.OptimizationInit();
    int row = -1;
    int col = -1;
    ASSERT_TRUE(optimizer.FindZero(&row, &col));
    EXPECT_EQ(row, 2);  // the filler row of the 3 x 3 working matrix
    EXPECT_EQ(col, 0);
    EXPECT_EQ(optimizer.FindSmallestUncovered(), 0.0f);
}

TEST(HungarianSearchTest, SearchesOnASquareMatrixWithoutZeros)
{
    HungarianOptimizer optimizer;
    ReservedGrid<float>* m = optimizer.Costs();
    m->SetSize(2, 2);
    m->At(0, 0) = 5.0f;
    m->At(0, 1) = 4.0f;
    m->At(1, 0) = 3.0f;
    m->At(1, 1) = 7.0f;
    optimizer.OptimizationInit();
    int row = -1;
    int col = -1;
    EXPECT_FALSE(optimizer.FindZero(&row, &col));
    // A square region has no filler cells to supply a zero, so the smallest uncovered value is the
    // smallest real cost, 3.
    EXPECT_EQ(optimizer.FindSmallestUncovered(), 3.0f);
    // The prepared run goes on: Minimize does not prepare it again.
    Assignment a;
    optimizer.Minimize(&a);
    // The costs off the diagonal total 4 + 3 = 7, against 5 + 7 = 12 on it.
    EXPECT_EQ(a, (Pairs{{0, 1}, {1, 0}}));
}

// --- Size hint and allocations --------------------------------------------

TEST(HungarianSizeHintTest, HintSetsTheCostReserve)
{
    struct Case {
        int hint;
        size_t reserve;
    };
    // A hint below 10, zero and negative included, leaves the default reserve of 10, while 20
    // raises it.
    for (const Case& c : {Case{20, 20}, Case{10, 10}, Case{4, 10}, Case{0, 10}, Case{-5, 10}}) {
        SCOPED_TRACE(c.hint);
        HungarianOptimizer optimizer(c.hint);
        EXPECT_EQ(optimizer.Costs()->ReservedRows(), c.reserve);
        EXPECT_EQ(optimizer.Costs()->ReservedCols(), c.reserve);
        // The hint affects the reserve alone: the size in use stays 0 until SetSize is called.
        EXPECT_EQ(optimizer.Costs()->Rows(), 0u);
        Assignment a = Solve(optimizer, {{1, 2}, {3, 1}}, Goal::MAXIMIZE);
        EXPECT_EQ(a, (Pairs{{0, 1}, {1, 0}}));
    }
}

// Direct calls of the allocation functions, which the compiler may not
// leave out as it may a new-expression whose result goes unused.
TEST(AllocationCounterTest, CountsEveryFormWhileAlive)
{
    tktest::AllocationCounter outer;
    {
        tktest::AllocationCounter inner;
        void* plain = ::operator new(16);
        void* array = ::operator new[](24);
        void* noThrow = ::operator new(8, std::nothrow);
        void* aligned = ::operator new (64, std::align_val_t{64});
        // The aligned form must still honour the requested alignment while it is being counted.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
        EXPECT_EQ(inner.Count(), 4u);
        ::operator delete(plain);
        ::operator delete[](array);
        ::operator delete(noThrow);
        ::operator delete (aligned, std::align_val_t{64});
        EXPECT_EQ(inner.Count(), 4u) << "a release counted as an allocation";
    }
    void* later = ::operator new(4);
    ::operator delete(later);
    // The outer counter sees the four allocations made during the inner one's life plus the later
    // one, so counters nest and the end of one does not disturb the other.
    EXPECT_EQ(outer.Count(), 5u);
}

// A new optimizer with the default hint holds all a problem of up to
// 10 x 10 needs (the path included), so even its first run allocates nothing.
TEST(HungarianAllocationTest, DefaultReserveCoversTenByTen)
{
    std::mt19937 rng(5u);
    for (size_t n : {size_t{1}, size_t{6}, size_t{10}}) {
        for (size_t cols : {n, size_t{10}}) {
            SCOPED_TRACE(std::to_string(n) + "x" + std::to_string(cols));
            HungarianOptimizer optimizer;
            Assignment out;
            // Room for the result is set aside before counting starts. With n <= cols there are at
            // most n pairs, so writing them needs no growth.
            out.reserve(n);
            Grid g = RandomGrid(rng, n, cols, Values::UNIFORM);
            tktest::AllocationCounter counter;
            // The matrix is filled by hand because Solve creates a result vector of its own, which
            // would be counted as an allocation.
            ReservedGrid<float>* m = optimizer.Costs();
            m->SetSize(n, cols);
            for (size_t r = 0; r < n; ++r) {
                for (size_t c = 0; c < cols; ++c) {
                    m->At(r, c) = g[r][c];
                }
            }
            optimizer.Maximize(&out);
            EXPECT_EQ(counter.Count(), 0u);
            EXPECT_EQ(out.size(), std::min(n, cols));
        }
    }
}

// Once grown to a size, runs of that size or smaller allocate nothing: the
// association solves every frame.
TEST(HungarianAllocationTest, GrownOptimizerRunsWithoutAllocating)
{
    std::mt19937 rng(11u);
    struct Case {
        int hint;
        size_t rows, cols;
    };
    for (const Case& c : {Case{10, 10, 10}, Case{10, 3, 7}, Case{10, 15, 12}, Case{20, 20, 20}}) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        HungarianOptimizer optimizer(c.hint);
        Assignment out;
        out.reserve(std::min(c.rows, c.cols));
        // The warm-up grid is square on the longer side because the solver pads its working matrix
        // to a square: 15 x 12 needs storage for 15 x 15, beyond what a hint of 10 reserves.
        Grid grow =
            RandomGrid(rng, std::max(c.rows, c.cols), std::max(c.rows, c.cols), Values::UNIFORM);
        Solve(optimizer, grow, Goal::MAXIMIZE);
        for (Goal goal : {Goal::MAXIMIZE, Goal::MINIMIZE}) {
            Grid g = RandomGrid(rng, c.rows, c.cols, Values::UNIFORM);
            ReservedGrid<float>* m = optimizer.Costs();
            // A new counter for each goal measures the Maximize and Minimize runs separately,
            // after the random grid has been allocated. Reusing out also checks that replacing an
            // earlier result does not allocate.
            tktest::AllocationCounter counter;
            m->SetSize(c.rows, c.cols);
            for (size_t r = 0; r < c.rows; ++r) {
                for (size_t k = 0; k < c.cols; ++k) {
                    m->At(r, k) = g[r][k];
                }
            }
            if (goal == Goal::MAXIMIZE) {
                optimizer.Maximize(&out);
            } else {
                optimizer.Minimize(&out);
            }
            EXPECT_EQ(counter.Count(), 0u) << GoalName(goal);
            EXPECT_EQ(out.size(), std::min(c.rows, c.cols));
        }
    }
}

}  // namespace
}  // namespace Tracking
