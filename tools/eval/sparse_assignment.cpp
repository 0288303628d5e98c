#include "tools/eval/sparse_assignment.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace tkeval {
namespace {

constexpr int64_t UNREACHED = std::numeric_limits<int64_t>::max();

// Rows' edges in one array: the edges of row r are [first[r], first[r + 1]).
// Costs are `top - weight` so that every cost is at least 0, and the private
// column of row r (index columns + r) costs `top`: a row left alone gives up
// exactly its weight, whichever edge it would have taken.
struct Graph {
    std::vector<size_t> first;
    std::vector<int32_t> column;
    std::vector<int64_t> cost;
};

Graph BuildGraph(size_t rows, size_t columns, const std::vector<WeightedPair>& pairs)
{
    std::vector<WeightedPair> kept;
    int64_t top = 0;
    for (const WeightedPair& p : pairs) {
        if (p.weight > 0 && p.row >= 0 && static_cast<size_t>(p.row) < rows && p.column >= 0 &&
            static_cast<size_t>(p.column) < columns) {
            kept.push_back(p);
            top = std::max(top, p.weight);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const WeightedPair& a, const WeightedPair& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    Graph graph;
    graph.first.assign(rows + 1, 0);
    for (size_t r = 0, k = 0; r < rows; ++r) {
        graph.first[r] = graph.column.size();
        for (; k < kept.size() && static_cast<size_t>(kept[k].row) == r; ++k) {
            const bool repeat =
                graph.column.size() > graph.first[r] && graph.column.back() == kept[k].column;
            if (repeat) {
                graph.cost.back() = std::min(graph.cost.back(), top - kept[k].weight);
                continue;
            }
            graph.column.push_back(kept[k].column);
            graph.cost.push_back(top - kept[k].weight);
        }
        graph.column.push_back(static_cast<int32_t>(columns + r));
        graph.cost.push_back(top);
    }
    graph.first[rows] = graph.column.size();
    return graph;
}

// One Dijkstra search on reduced costs from a free row to the nearest free
// column, then the potential update that keeps every reduced cost at 0 or
// more and the path's at 0, then the augmentation along the path. Only what
// a search touches is reset, so a search in a small group costs little in a
// large problem.
class ShortestPaths {
public:
    ShortestPaths(const Graph& graph, size_t rows, size_t columns)
        : mGraph(graph),
          mRowPotential(rows, 0),
          mColumnPotential(columns + rows, 0),
          mRowOf(columns + rows, -1),
          mColumnOf(rows, -1),
          mDistance(columns + rows, UNREACHED),
          mReachedFrom(columns + rows, -1),
          mDone(columns + rows, false)
    {
    }

    void Augment(int32_t start)
    {
        Relax(start, 0);
        int32_t freeColumn = -1;
        int64_t length = 0;
        while (!mHeap.empty()) {
            const auto [distance, column] = mHeap.top();
            mHeap.pop();
            if (mDone[column] || distance != mDistance[column]) {
                continue;
            }
            mDone[column] = true;
            mSettled.push_back(column);
            if (mRowOf[column] < 0) {
                freeColumn = column;
                length = distance;
                break;
            }
            Relax(mRowOf[column], distance);
        }
        mRowPotential[start] += length;
        for (int32_t column : mSettled) {
            const int64_t slack = length - mDistance[column];
            mColumnPotential[column] -= slack;
            if (column != freeColumn) {
                mRowPotential[mRowOf[column]] += slack;
            }
        }
        for (int32_t column = freeColumn;;) {
            const int32_t row = mReachedFrom[column];
            const int32_t previous = mColumnOf[row];
            mColumnOf[row] = column;
            mRowOf[column] = row;
            if (row == start) {
                break;
            }
            column = previous;
        }
        Reset();
    }

    int32_t ColumnOf(size_t row) const { return mColumnOf[row]; }

private:
    using Entry = std::pair<int64_t, int32_t>;

    void Relax(int32_t row, int64_t rowDistance)
    {
        for (size_t e = mGraph.first[row]; e < mGraph.first[row + 1]; ++e) {
            const int32_t column = mGraph.column[e];
            if (mDone[column]) {
                continue;
            }
            const int64_t reduced = mGraph.cost[e] - mRowPotential[row] - mColumnPotential[column];
            const int64_t distance = rowDistance + reduced;
            if (distance < mDistance[column]) {
                if (mDistance[column] == UNREACHED) {
                    mTouched.push_back(column);
                }
                mDistance[column] = distance;
                mReachedFrom[column] = row;
                mHeap.emplace(distance, column);
            }
        }
    }

    void Reset()
    {
        for (int32_t column : mTouched) {
            mDistance[column] = UNREACHED;
            mDone[column] = false;
        }
        mTouched.clear();
        mSettled.clear();
        mHeap = decltype(mHeap)();
    }

    const Graph& mGraph;
    std::vector<int64_t> mRowPotential;
    std::vector<int64_t> mColumnPotential;
    std::vector<int32_t> mRowOf;
    std::vector<int32_t> mColumnOf;
    std::vector<int64_t> mDistance;
    std::vector<int32_t> mReachedFrom;
    std::vector<bool> mDone;
    std::vector<int32_t> mTouched;
    std::vector<int32_t> mSettled;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> mHeap;
};

}  // namespace

std::vector<int> MaxWeightMatching(size_t rows, size_t columns,
                                   const std::vector<WeightedPair>& pairs)
{
    std::vector<int> result(rows, -1);
    const Graph graph = BuildGraph(rows, columns, pairs);
    if (graph.column.size() == rows) {
        return result;  // no pair to take
    }
    ShortestPaths paths(graph, rows, columns);
    for (size_t r = 0; r < rows; ++r) {
        paths.Augment(static_cast<int32_t>(r));
    }
    for (size_t r = 0; r < rows; ++r) {
        const int32_t column = paths.ColumnOf(r);
        result[r] = static_cast<size_t>(column) < columns ? column : -1;
    }
    return result;
}

}  // namespace tkeval
