// HungarianOptimizer::Maximize against dlib::max_cost_assignment on the same
// random square matrices of uniform values in [0, 1) (like IoU values).
// Both sides copy the costs from the same float source in every iteration:
// ours into its matrix (a run consumes it), dlib's scaled by 1e6 to
// integers, which its solver needs. "Reused" keeps one optimizer for all
// runs; "Fresh" builds one per solve, as the association does. The ratios
// ours / dlib are printed after the table, twice: from the table, and from
// paired batches that alternate the two solvers, which a busy machine
// disturbs less.
#include <benchmark/benchmark.h>
#include <dlib/matrix.h>
#include <dlib/optimization/max_cost_assignment.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "assignment/hungarian_optimizer.h"

namespace {

using Tracking::HungarianOptimizer;
using Grid = std::vector<float>;  // n x n, row after row

constexpr int MATRICES_PER_SIZE = 1024;  // too many for a branch predictor to learn
// Scaled entries run from 0 to 1000000. Rounding moves an entry by at most half a unit, 0.5e-6 in
// the original scale, and SameOptima builds its tolerance on that.
constexpr double DLIB_SCALE = 1e6;
// These sizes must agree with the Arg values of the registrations below: PrintRatios looks results
// up by them and silently skips a size that was not run.
const int SIZES[] = {3, 6, 10};

// Builds the set for a side on first use and then hands out the cached one, so both solvers see
// identical input. The reference stays good while other sides are added, because std::map does not
// move its elements.
const std::vector<Grid>& Matrices(int n)
{
    static std::map<int, std::vector<Grid>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) {
        return it->second;
    }
    // The seed depends only on n (1003 for side 3), so each run of the program repeats the same
    // matrices.
    std::mt19937 rng(static_cast<unsigned>(1000 + n));
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<Grid> set(MATRICES_PER_SIZE, Grid(static_cast<size_t>(n * n)));
    for (Grid& g : set) {
        for (float& v : g) {
            v = uniform(rng);
        }
    }
    return cache.emplace(n, std::move(set)).first->second;
}

// Must precede each Maximize call. Entry (r, c) is read from g[r * n + c]: with n = 3, row 1,
// column 2 is element 5.
void Fill(HungarianOptimizer& optimizer, const Grid& g, int n)
{
    Tracking::ReservedGrid<float>* costs = optimizer.Costs();
    costs->SetSize(static_cast<size_t>(n), static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            costs->At(static_cast<size_t>(r), static_cast<size_t>(c)) = g[r * n + c];
        }
    }
}

// Expects m to be n x n already, since it does not resize it. A value of 0.25 becomes 250000.
void Fill(dlib::matrix<long>& m, const Grid& g, int n)
{
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            m(r, c) = std::lround(g[r * n + c] * DLIB_SCALE);
        }
    }
}

void BM_OursReused(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    const std::vector<Grid>& set = Matrices(n);
    // Built outside the loop, so its construction is not timed; the Fill before each solve is.
    HungarianOptimizer optimizer;
    HungarianOptimizer::Assignment out;
    size_t i = 0;
    for (auto _ : state) {
        Fill(optimizer, set[i], n);
        optimizer.Maximize(&out);
        benchmark::DoNotOptimize(out.data());
        // Walks the whole set and wraps from 1023 back to 0.
        i = (i + 1) % set.size();
    }
}

void BM_OursFresh(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    const std::vector<Grid>& set = Matrices(n);
    HungarianOptimizer::Assignment out;
    size_t i = 0;
    for (auto _ : state) {
        // Inside the loop, so constructing and destroying the optimizer count towards the time.
        // The result vector stays outside, as in the reused case.
        HungarianOptimizer optimizer;
        Fill(optimizer, set[i], n);
        optimizer.Maximize(&out);
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % set.size();
    }
}

void BM_Dlib(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    const std::vector<Grid>& set = Matrices(n);
    dlib::matrix<long> m(n, n);
    size_t i = 0;
    for (auto _ : state) {
        Fill(m, set[i], n);
        // The solver returns a new vector for each solve, so that cost belongs to its time.
        std::vector<long> assignment = dlib::max_cost_assignment(m);
        benchmark::DoNotOptimize(assignment.data());
        i = (i + 1) % set.size();
    }
}

// Medians over paired batches: ours and dlib alternate (in both orders) so
// that both see the same load.
void PrintPairedRatios()
{
    // Odd, so the median is a real sample: index 41 / 2 = 20 has 20 values on either side.
    constexpr int ROUNDS = 41;
    // Below MATRICES_PER_SIZE, so a batch never wraps and each one solves the same first 1000
    // matrices, whichever solver runs.
    constexpr int BATCH = 1000;
    using Clock = std::chrono::steady_clock;
    std::printf("\npaired batches, median ns per solve (ratio ours / dlib)\n");
    for (int n : SIZES) {
        const std::vector<Grid>& set = Matrices(n);
        HungarianOptimizer reused;
        HungarianOptimizer::Assignment out;
        dlib::matrix<long> m(n, n);
        auto ours = [&](bool fresh) {
            Clock::time_point start = Clock::now();
            for (int i = 0; i < BATCH; ++i) {
                if (fresh) {
                    HungarianOptimizer local;
                    Fill(local, set[i % set.size()], n);
                    local.Maximize(&out);
                } else {
                    Fill(reused, set[i % set.size()], n);
                    reused.Maximize(&out);
                }
                benchmark::DoNotOptimize(out.data());
            }
            // Mean time per solve: a batch of 2000000 ns gives 2000.
            return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / BATCH;
        };
        auto theirs = [&] {
            Clock::time_point start = Clock::now();
            for (int i = 0; i < BATCH; ++i) {
                Fill(m, set[i % set.size()], n);
                std::vector<long> assignment = dlib::max_cost_assignment(m);
                benchmark::DoNotOptimize(assignment.data());
            }
            return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / BATCH;
        };
        std::vector<double> reusedNs, freshNs, dlibNs, reusedRatio, freshRatio;
        for (int round = 0; round < ROUNDS; ++round) {
            double a = 0.0, b = 0.0, d = 0.0;
            // Odd rounds run the exact reverse order, so a load that steadily rises or falls does
            // not favour one solver.
            if (round % 2 == 0) {
                a = ours(false);
                b = ours(true);
                d = theirs();
            } else {
                d = theirs();
                b = ours(true);
                a = ours(false);
            }
            reusedNs.push_back(a);
            freshNs.push_back(b);
            dlibNs.push_back(d);
            // Ratios are formed within a round, where both times saw similar load. Their median
            // can therefore differ from the quotient of the printed median times.
            reusedRatio.push_back(a / d);
            freshRatio.push_back(b / d);
        }
        // Takes its argument by value because nth_element reorders it; the caller's samples keep
        // their round order. The vector must not be empty.
        auto median = [](std::vector<double> v) {
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        std::printf("n=%-3d reused %8.0f (%.3f)  fresh %8.0f (%.3f)  dlib %8.0f\n", n,
                    median(reusedNs), median(reusedRatio), median(freshNs), median(freshRatio),
                    median(dlibNs));
    }
}

BENCHMARK(BM_OursReused)->Arg(3)->Arg(6)->Arg(10);
BENCHMARK(BM_OursFresh)->Arg(3)->Arg(6)->Arg(10);
BENCHMARK(BM_Dlib)->Arg(3)->Arg(6)->Arg(10);

// Both solvers must reach the same optimum, or the times compare nothing.
bool SameOptima()
{
    // Cleared on a mismatch without leaving the loops, so one run reports every differing matrix.
    bool same = true;
    for (int n : SIZES) {
        for (const Grid& g : Matrices(n)) {
            HungarianOptimizer optimizer;
            HungarianOptimizer::Assignment ours;
            Fill(optimizer, g, n);
            optimizer.Maximize(&ours);
            dlib::matrix<long> m(n, n);
            Fill(m, g, n);
            std::vector<long> theirs = dlib::max_cost_assignment(m);
            // Totals are compared, not the pairings, because different assignments can tie. Both
            // sums use the unscaled floats; for n = 10 they may differ by 1e-5.
            double ourTotal = 0.0;
            for (const auto& p : ours) {
                ourTotal += g[p.first * n + p.second];
            }
            double theirTotal = 0.0;
            for (int r = 0; r < n; ++r) {
                theirTotal += g[r * n + theirs[r]];
            }
            // dlib optimises the rounded values: allow their rounding.
            if (ours.size() != static_cast<size_t>(n) ||
                std::fabs(ourTotal - theirTotal) > n / DLIB_SCALE) {
                std::fprintf(stderr, "optimum differs at n=%d: ours %.7f, dlib %.7f\n", n, ourTotal,
                             theirTotal);
                same = false;
            }
        }
    }
    return same;
}

// Console output plus the real time of every run, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints first, then stores one time per benchmark and argument. Without a median the latest
    // plain run wins; once a median is stored, plain runs no longer replace it.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Drops failed runs and aggregates other than the median, such as the mean or standard
            // deviation, which would otherwise overwrite a time.
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) {
                continue;
            }
            // Indexing creates a missing entry as 0.0, which is also what Lookup returns for an
            // unknown name.
            double& slot = mTimes[run.run_name.function_name][run.run_name.args];
            if (median || mMedians[run.run_name.function_name].count(run.run_name.args) == 0) {
                slot = run.GetAdjustedRealTime();
            }
            if (median) {
                mMedians[run.run_name.function_name][run.run_name.args] = true;
            }
        }
    }

    void PrintRatios() const
    {
        std::printf("\nratio of real times, ours / dlib (below 1: ours is faster)\n");
        for (const char* ours : {"BM_OursReused", "BM_OursFresh"}) {
            for (int n : SIZES) {
                std::string arg = std::to_string(n);
                double a = Lookup(ours, arg);
                double b = Lookup("BM_Dlib", arg);
                // A zero means no time was recorded, for instance because a filter left the
                // benchmark out. Skipping it also avoids dividing by zero.
                if (a > 0.0 && b > 0.0) {
                    // Adding 3 skips the "BM_" prefix, so "BM_OursReused" prints as "OursReused".
                    std::printf("%-14s n=%-3d %.3f\n", ours + 3, n, a / b);
                }
            }
        }
    }

private:
    // Uses find because operator[] would insert entries and is not available in a const method.
    double Lookup(const std::string& name, const std::string& arg) const
    {
        auto f = mTimes.find(name);
        if (f == mTimes.end()) {
            return 0.0;
        }
        auto a = f->second.find(arg);
        return a == f->second.end() ? 0.0 : a->second;
    }

    std::map<std::string, std::map<std::string, double>> mTimes;
    // Only the presence of a key matters: it marks that mTimes holds a median there.
    std::map<std::string, std::map<std::string, bool>> mMedians;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Runs before any timing and stops with exit code 1 on a mismatch. It also fills the matrix
    // cache for every size, so the benchmarks do not generate input.
    if (!SameOptima()) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    // Does its own timing outside the benchmark library, so command-line filters do not affect it.
    PrintPairedRatios();
    benchmark::Shutdown();
    return 0;
}
