// Times every copy of FFTApply2d's plans that this CPU runs (the baseline
// vector copy, the VEX and AVX-512 ones on x86_64, the scalar reference)
// for sides 16 and 24, both directions, against FFTW's single-precision
// 2-D transform with a patient plan made once and executed on the arrays
// it was planned for. Prints the ratio copy / FFTW for every case after the
// table; FFTApply2d itself runs the widest copy (named first).
//
// Goals on x86_64 with baseline SSE2: side 24 no slower than FFTW, side 16
// within 1.5 times FFTW.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fft/fft2d.h"
#include "fft/fft_kernels.h"
#include "fft/fft_vec.h"
#include "test_support/fft_copies.h"

#if defined(TK_BENCH_HAVE_FFTW)
#include <fftw3.h>
#endif

namespace {

using Transform = void (*)(float*, float*, float*, float*, int, int);

// Each case runs this many times, so the reporter has five timings per name to take a minimum
// from.
constexpr int REPETITIONS = 5;

struct Arrays {
    // Interleaved complex values: element k has its real part at 2k and its imaginary part at 2k +
    // 1, so side 24 needs 1152 floats.
    std::vector<float> in;
    std::vector<float> out;
};

Arrays MakeArrays(int n)
{
    // The fixed seed gives equal input for equal n, so all implementations transform the same
    // numbers.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Arrays a{std::vector<float>(2 * n * n), std::vector<float>(2 * n * n)};
    for (float& x : a.in) {
        x = dist(rng);
    }
    return a;
}

// For the inverse, the real and imaginary pointers trade places on input and output alike, while
// sign is still passed on. The arrays are filled before the loop, so only the transform and the
// two barriers are timed.
void RunOurs(benchmark::State& state, Transform fn, int n, int sign)
{
    Arrays a = MakeArrays(n);
    float* in = a.in.data();
    float* out = a.out.data();
    for (auto _ : state) {
        if (sign < 0) {
            fn(in, in + 1, out, out + 1, n, sign);
        } else {
            fn(in + 1, in, out + 1, out, n, sign);
        }
        // The pointer escapes here and the next call makes memory count as read, so the compiler
        // must keep the stores to out.
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

#if defined(TK_BENCH_HAVE_FFTW)
void RunFftw(benchmark::State& state, int n, int sign)
{
    Arrays a = MakeArrays(n);
    fftwf_complex* in = fftwf_alloc_complex(n * n);
    fftwf_complex* out = fftwf_alloc_complex(n * n);
    // Planning with FFTW_PATIENT runs trial transforms that overwrite both arrays, so the input is
    // copied in after this call and not before.
    fftwf_plan plan =
        fftwf_plan_dft_2d(n, n, in, out, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_PATIENT);
    for (int k = 0; k < n * n; ++k) {
        in[k][0] = a.in[2 * k];
        in[k][1] = a.in[2 * k + 1];
    }
    for (auto _ : state) {
        // The new-array call needs arrays with the alignment and layout of the planned ones, which
        // holds because they are the same two. An out-of-place complex transform leaves in intact,
        // so every iteration sees the same data.
        fftwf_execute_dft(plan, in, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}
#endif

// Keeps the fastest repetition of every benchmark, by name, for the ratios:
// on a shared machine the minimum is the least disturbed estimate.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Repetitions also produce aggregate rows such as mean and stddev. They must be
            // skipped: a stddev is usually far below any real time and would win the minimum.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // This field is the registered name without the repetition suffix, so it equals
                // what Name() builds for the lookup.
                const std::string name = run.run_name.function_name;
                const double ns = run.GetAdjustedRealTime();
                const auto it = mNanoseconds.find(name);
                if (it == mNanoseconds.end() || ns < it->second) {
                    mNanoseconds[name] = ns;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Returns 0 for a case with no recorded time, for example one left out by a filter; main tests
    // for that before it divides or prints.
    double Get(const std::string& name) const
    {
        const auto it = mNanoseconds.find(name);
        return it == mNanoseconds.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> mNanoseconds;
};

std::string Name(const std::string& impl, int n, int sign)
{
    return impl + "/" + std::to_string(n) + (sign < 0 ? "/forward" : "/inverse");
}

struct Copy {
    std::string name;
    Transform fn;
};

// The copies this CPU runs, the one FFTApply2d picks first.
std::vector<Copy> RunnableCopies()
{
    namespace fd = Tracking::fft_detail;
    std::vector<Copy> copies;
#if TK_FFT_HAVE_AVX512
    if (fd::FFTCopyRuns(Tracking::Isa::AVX512)) {
        copies.push_back({"avx512", &fd::FFTApply2dAvx512});
    }
#endif
#if TK_FFT_HAVE_VEX
    if (fd::FFTCopyRuns(Tracking::Isa::AVX)) {
        copies.push_back({"sse2-vex", &fd::FFTApply2dVex});
    }
#endif
    copies.push_back({fd::VecSimd::NAME, &fd::FFTApply2dBaseline});
    copies.push_back({"scalar", &fd::FFTApply2dScalar});
    return copies;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<Copy> copies = RunnableCopies();
    const int sides[] = {24, 16};
    const int signs[] = {-1, 1};
    for (int n : sides) {
        for (int sign : signs) {
            for (const Copy& copy : copies) {
                benchmark::RegisterBenchmark(Name("FFTApply2d_" + copy.name, n, sign).c_str(),
                                             RunOurs, copy.fn, n, sign)
                    ->Repetitions(REPETITIONS);
            }
#if defined(TK_BENCH_HAVE_FFTW)
            benchmark::RegisterBenchmark(Name("FFTW_patient", n, sign).c_str(), RunFftw, n, sign)
                ->Repetitions(REPETITIONS);
#endif
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

#if defined(TK_BENCH_HAVE_FFTW)
    std::printf(
        "\nratio copy / FFTW, fastest repetitions (goals for the copy FFTApply2d runs: side 24 "
        "<= 1.0, side 16 <= 1.5)\n");
    for (int n : sides) {
        for (int sign : signs) {
            const double fftw = reporter.Get(Name("FFTW_patient", n, sign));
            if (fftw <= 0.0) {
                continue;
            }
            std::printf("side %2d %s  FFTW %7.1f ns", n, sign < 0 ? "forward" : "inverse", fftw);
            for (const Copy& copy : copies) {
                const double ns = reporter.Get(Name("FFTApply2d_" + copy.name, n, sign));
                if (ns > 0.0) {
                    std::printf("  %s %7.1f ns %.3f", copy.name.c_str(), ns, ns / fftw);
                }
            }
            std::printf("\n");
        }
    }
#endif
    return 0;
}
