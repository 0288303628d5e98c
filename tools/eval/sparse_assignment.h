// Maximum-weight matching of a bipartite graph given by its edges only.
//
// The scorer pairs objects with tracks once per frame and once for a whole
// sequence (IDF1). Only pairs that overlap at all can be paired, and in a
// crowded sequence of thousands of ids each object meets a handful of tracks,
// so the problem is given as its list of weighted pairs, never as a matrix.
//
// Every row gets a private "left alone" column of weight 0, which makes the
// problem a minimum-cost assignment of every row that successive shortest
// paths (Dijkstra on reduced costs, one augmentation per row) solve exactly
// in O(rows * pairs * log(columns)) at worst, and far less when the graph
// falls apart into small groups, as tracking data does.
#ifndef TK_EVAL_SPARSE_ASSIGNMENT_H
#define TK_EVAL_SPARSE_ASSIGNMENT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tkeval {

struct WeightedPair {
    int32_t row = 0;
    int32_t column = 0;
    int64_t weight = 0;
};

// Rows paired with columns so that the sum of the weights taken is the
// largest; result[r] is the column of row r or -1. Pairs of weight 0 or
// below, or with a row or column out of range, are never taken; a pair given
// twice counts with its larger weight. Weights up to 2^40 are exact.
std::vector<int> MaxWeightMatching(size_t rows, size_t columns,
                                   const std::vector<WeightedPair>& pairs);

}  // namespace tkeval

#endif  // TK_EVAL_SPARSE_ASSIGNMENT_H
