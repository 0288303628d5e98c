// A deliberately plain transcription of the solver's rules: every search
// rebuilds its index lists and scans from the start, nothing is cached, the
// matrices are rows of rows. The optimizer's faster searches must make the
// very same choices, step for step, ties, rounding and the step cap
// included.
#ifndef TK_TESTS_ASSIGNMENT_MUNKRES_REFERENCE_H
#define TK_TESTS_ASSIGNMENT_MUNKRES_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace tktest {

// Solves the assignment problem on a square copy of the costs, with the shorter side padded by
// zeros. Solve builds the object, flips the costs if asked to maximize and calls Run, which lets
// Do run one step at a time, each returning the next, until Cover finds a star in every column or
// the cap is hit. The steps talk through shared members: reduced costs, marks (1 primed, 2
// starred), covers and the star count per column. The covers left by one step are input to the
// next, so where they are cleared matters.
class ReferenceMunkres {
public:
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;

    static Pairs Solve(const std::vector<std::vector<float>>& costs, bool maximize)
    {
        ReferenceMunkres m(costs);
        if (maximize) {
            for (int r = 0; r < m.mHeight; ++r) {
                for (int c = 0; c < m.mWidth; ++c) {
                    // Turns the largest cost into 0, so minimizing picks the largest sum: costs 1
                    // and 4 become 3 and 0. Padding cells keep their 0, since the loops stop at
                    // the real height and width.
                    m.mCost[r][c] = m.mMaxCost - m.mCost[r][c];
                }
            }
        }
        return m.Run();
    }

private:
    enum Step { REDUCE, STAR, COVER, PRIME, MAKE_PATH, AUGMENT, DONE };

    explicit ReferenceMunkres(const std::vector<std::vector<float>>& costs)
    {
        mWidth = costs.empty() ? 0 : static_cast<int>(costs[0].size());
        // An empty first row makes both sides 0; mN is then 0 and Cover reports DONE at once.
        // Otherwise the other rows must be at least as long as the first, which sets the width.
        mHeight = mWidth > 0 ? static_cast<int>(costs.size()) : 0;
        mN = std::max(mWidth, mHeight);
        mCost.assign(mN, std::vector<float>(mN, 0.0f));
        mMark.assign(mN, std::vector<int>(mN, 0));
        mRowCovered.assign(mN, false);
        mColCovered.assign(mN, false);
        mStarsInCol.assign(mN, 0);
        mPath.assign(2 * mN, {0, 0});
        for (int r = 0; r < mHeight; ++r) {
            for (int c = 0; c < mWidth; ++c) {
                mCost[r][c] = costs[r][c];
                // The maximum starts at 0, not at the first cost, so for purely negative costs it
                // stays 0 and maximizing just negates them.
                if (mMaxCost < mCost[r][c]) {
                    mMaxCost = mCost[r][c];
                }
            }
        }
    }

    static bool IsZero(float v) { return std::fabs(v) < 1.1920929e-07f; }

    Pairs Run()
    {
        Step step = REDUCE;
        int steps = 0;
        while (step != DONE && steps < 1000) {
            step = Do(step);
            ++steps;
        }
        // After the cap the marks may be unfinished. A row with two or more stars among the real
        // columns loses them and yields no pair.
        if (steps >= 1000) {
            for (int r = 0; r < mHeight; ++r) {
                int stars = 0;
                for (int c = 0; c < mWidth; ++c) {
                    stars += mMark[r][c] == 2 ? 1 : 0;
                }
                if (stars >= 2) {
                    for (int c = 0; c < mWidth; ++c) {
                        mMark[r][c] = 0;
                    }
                }
            }
        }
        Pairs out;
        for (int r = 0; r < mHeight; ++r) {
            for (int c = 0; c < mWidth; ++c) {
                // Stars in padding columns or rows are outside these loops, so such rows are left
                // unmatched: 3 rows by 2 columns give at most 2 pairs. Pairs come out in ascending
                // row order.
                if (mMark[r][c] == 2) {
                    out.emplace_back(r, c);
                    break;
                }
            }
        }
        return out;
    }

    Step Do(Step step)
    {
        switch (step) {
            case REDUCE:
                return Reduce();
            case STAR:
                return Star();
            case COVER:
                return Cover();
            case PRIME:
                return Prime();
            case MAKE_PATH:
                return MakePath();
            case AUGMENT:
                return Augment();
            case DONE:
                break;
        }
        return DONE;
    }

    // Reduces rows only; columns are not reduced here. Each row then holds a zero at its minimum,
    // which gives Star something to pick.
    Step Reduce()
    {
        for (int r = 0; r < mN; ++r) {
            float smallest = mCost[r][0];
            for (int c = 1; c < mN; ++c) {
                if (mCost[r][c] < smallest) {
                    smallest = mCost[r][c];
                }
            }
            for (int c = 0; c < mN; ++c) {
                mCost[r][c] -= smallest;
            }
        }
        return STAR;
    }

    // Picks greedily, first zero in row order. The covers serve here as "already taken" flags,
    // keeping one star per row and column, and must be cleared before Cover gives them their real
    // meaning.
    Step Star()
    {
        for (int r = 0; r < mN; ++r) {
            if (mRowCovered[r]) {
                continue;
            }
            for (int c = 0; c < mN; ++c) {
                if (!mColCovered[c] && IsZero(mCost[r][c])) {
                    mMark[r][c] = 2;
                    ++mStarsInCol[c];
                    mRowCovered[r] = true;
                    mColCovered[c] = true;
                    break;
                }
            }
        }
        ClearCovers();
        return COVER;
    }

    Step Cover()
    {
        int covered = 0;
        for (int c = 0; c < mN; ++c) {
            if (mStarsInCol[c] >= 1) {
                mColCovered[c] = true;
                ++covered;
            }
        }
        // Columns hold at most one star, so mN covered columns mean a complete assignment.
        return covered >= mN ? DONE : PRIME;
    }

    // Swaps a column cover for a row cover until a zero turns up in a row without a star. The
    // number of covers stays below mN, so an uncovered cell remains for Augment. The whole loop
    // counts as a single step towards the cap.
    Step Prime()
    {
        for (;;) {
            int row = 0;
            int col = 0;
            if (!FindZero(&row, &col)) {
                return AUGMENT;
            }
            mMark[row][col] = 1;
            int star = Find(row, 2);
            if (star < 0) {
                mPath[0] = {row, col};
                return MAKE_PATH;
            }
            mRowCovered[row] = true;
            mColCovered[star] = false;
        }
    }

    // Builds an alternating path from the zero Prime left in mPath[0]: primes at even indices,
    // stars at odd ones. A starred column was uncovered only when Prime marked a zero in that
    // star's row, so the lookup of a prime there succeeds.
    Step MakePath()
    {
        int k = 0;
        for (;;) {
            int col = mPath[k].second;
            int starRow = -1;
            for (int r = 0; r < mN && mStarsInCol[col] >= 1; ++r) {
                if (mMark[r][col] == 2) {
                    starRow = r;
                    break;
                }
            }
            if (starRow < 0) {
                break;
            }
            mPath[k + 1] = {starRow, col};
            mPath[k + 2] = {starRow, Find(starRow, 1)};
            k += 2;
        }
        // Flipping the path gains one star: with k = 2, two primes become stars and one star goes.
        // mStarsInCol must follow each flip, as Cover and the search above rely on it.
        for (int i = 0; i <= k; ++i) {
            int& mark = mMark[mPath[i].first][mPath[i].second];
            if (mark == 2) {
                mark = 0;
                --mStarsInCol[mPath[i].second];
            } else {
                mark = 2;
                ++mStarsInCol[mPath[i].second];
            }
        }
        ClearCovers();
        for (auto& row : mMark) {
            for (int& mark : row) {
                mark = mark == 1 ? 0 : mark;
            }
        }
        return COVER;
    }

    Step Augment()
    {
        Collect();
        float m = std::numeric_limits<float>::max();
        for (int r : mRows) {
            for (int c : mCols) {
                if (mCost[r][c] < m) {
                    m = mCost[r][c];
                }
            }
        }
        // With m = 2, an uncovered 5 becomes 3 and a doubly covered 5 becomes 7. A cell in a
        // covered row and uncovered column gets +m, then -m; merging the two passes could change
        // its rounding. Marks and covers stay as they are, so Prime carries on from where it
        // stopped.
        for (int r = 0; r < mN; ++r) {
            if (mRowCovered[r]) {
                for (int c = 0; c < mN; ++c) {
                    mCost[r][c] += m;
                }
            }
        }
        for (int r = 0; r < mN; ++r) {
            for (int c = 0; c < mN; ++c) {
                if (!mColCovered[c]) {
                    mCost[r][c] -= m;
                }
            }
        }
        return PRIME;
    }

    // The first zero in row-major order wins, which settles ties. The outputs are left untouched
    // when there is none.
    bool FindZero(int* row, int* col)
    {
        Collect();
        for (int r : mRows) {
            for (int c : mCols) {
                if (IsZero(mCost[r][c])) {
                    *row = r;
                    *col = c;
                    return true;
                }
            }
        }
        return false;
    }

    void Collect()
    {
        mRows.clear();
        mCols.clear();
        for (int i = 0; i < mN; ++i) {
            if (!mRowCovered[i]) {
                mRows.push_back(i);
            }
            if (!mColCovered[i]) {
                mCols.push_back(i);
            }
        }
    }

    int Find(int row, int mark) const
    {
        for (int c = 0; c < mN; ++c) {
            if (mMark[row][c] == mark) {
                return c;
            }
        }
        // Callers test for a negative value, not for -2 itself.
        return -2;
    }

    void ClearCovers()
    {
        std::fill(mRowCovered.begin(), mRowCovered.end(), false);
        std::fill(mColCovered.begin(), mColCovered.end(), false);
    }

    int mWidth = 0;
    int mHeight = 0;
    int mN = 0;
    float mMaxCost = 0.0f;
    std::vector<std::vector<float>> mCost;
    std::vector<std::vector<int>> mMark;
    std::vector<bool> mRowCovered;
    std::vector<bool> mColCovered;
    std::vector<int> mStarsInCol;
    // A path holds at most mN primes and mN - 1 stars, so 2 * mN entries suffice.
    std::vector<std::pair<int, int>> mPath;
    std::vector<int> mRows;
    std::vector<int> mCols;
};

}  // namespace tktest

#endif  // TK_TESTS_ASSIGNMENT_MUNKRES_REFERENCE_H
