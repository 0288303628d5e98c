// ScoreSequence and its IDF1 assignment on synthetic crowds of constant
// density: `ids` objects over as many frames, each visible for 50 to 150
// frames (about 100 in any frame) and walking slowly; its track follows it
// with noise, misses one frame in ten and changes id every 40 frames (three
// track ids per object), with two stray boxes a frame. Rows grow with the
// ids: 1,000 ids make about 10^5 truth and 10^5 track rows, a MOTChallenge
// sequence.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "tools/eval/scorer.h"
#include "tools/eval/sparse_assignment.h"

namespace {

using tkeval::GtEntry;
using tkeval::TrackEntry;

constexpr int32_t LABEL = 22;

struct Crowd {
    std::vector<GtEntry> truth;
    std::vector<TrackEntry> tracks;
};

Crowd MakeCrowd(int32_t ids)
{
    const int32_t frames = ids;
    std::mt19937 random(static_cast<unsigned>(ids));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Crowd crowd;
    for (int32_t id = 1; id <= ids; ++id) {
        const int32_t start = static_cast<int32_t>(unit(random) * frames);
        const int32_t length = 50 + static_cast<int32_t>(unit(random) * 100);
        const double x = unit(random) * 1800.0;
        const double y = unit(random) * 1000.0;
        for (int32_t f = start; f < start + length && f < frames; ++f) {
            const double walk = 0.2 * (f - start);
            crowd.truth.push_back(GtEntry{f, id, LABEL, {x + walk, y, 40.0, 80.0}});
            if (unit(random) < 0.9) {
                TrackEntry t;
                t.frame = f;
                t.trackId = 3 * id + ((f - start) / 40) % 3;
                t.label = LABEL;
                t.rect = {x + walk + 16.0 * unit(random) - 8.0, y + 16.0 * unit(random) - 8.0, 40.0,
                          80.0};
                t.smooth = t.rect;
                crowd.tracks.push_back(t);
            }
        }
    }
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t k = 0; k < 2; ++k) {
            TrackEntry t;
            t.frame = f;
            t.trackId = 10 * ids + static_cast<int32_t>(unit(random) * 500);
            t.label = LABEL;
            t.rect = {unit(random) * 1800.0, unit(random) * 1000.0, 40.0, 80.0};
            t.smooth = t.rect;
            crowd.tracks.push_back(t);
        }
    }
    return crowd;
}

const Crowd& CachedCrowd(int32_t ids)
{
    static std::map<int32_t, Crowd> cache;
    auto found = cache.find(ids);
    if (found == cache.end()) {
        found = cache.emplace(ids, MakeCrowd(ids)).first;
    }
    return found->second;
}

void BM_ScoreSequence(benchmark::State& state)
{
    const Crowd& crowd = CachedCrowd(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        tkeval::SequenceScore score = tkeval::ScoreSequence(crowd.truth, crowd.tracks);
        benchmark::DoNotOptimize(score.mot.idtp);
    }
    state.counters["rows"] = static_cast<double>(crowd.truth.size() + crowd.tracks.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScoreSequence)
    ->RangeMultiplier(2)
    ->Range(256, 8192)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The whole-sequence assignment alone: every object overlaps its own three
// tracks and, like a crowd, three tracks of its neighbours.
void BM_IdAssignment(benchmark::State& state)
{
    const int32_t objects = static_cast<int32_t>(state.range(0));
    const int32_t tracks = 3 * objects;
    std::mt19937 random(5);
    std::vector<tkeval::WeightedPair> pairs;
    for (int32_t o = 0; o < objects; ++o) {
        for (int32_t k = 0; k < 3; ++k) {
            pairs.push_back({o, 3 * o + k, 20 + static_cast<int64_t>(random() % 40)});
            pairs.push_back({o, static_cast<int32_t>(random() % tracks),
                             1 + static_cast<int64_t>(random() % 30)});
        }
    }
    for (auto _ : state) {
        std::vector<int> match = tkeval::MaxWeightMatching(static_cast<size_t>(objects),
                                                           static_cast<size_t>(tracks), pairs);
        benchmark::DoNotOptimize(match.data());
    }
    state.SetComplexityN(objects);
}
BENCHMARK(BM_IdAssignment)
    ->RangeMultiplier(4)
    ->Range(256, 65536)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
