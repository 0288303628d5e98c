// Double-precision DFT references and the callers' pointer convention for
// the FFT tests.
#ifndef TK_TESTS_FFT_FFT_REFERENCE_H
#define TK_TESTS_FFT_FFT_REFERENCE_H

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace tktest {

using Complex = std::complex<double>;
using Apply2d = void (*)(float*, float*, float*, float*, int, int);

constexpr double PI = 3.14159265358979323846;

// exp(sign * 2 pi i * k / n), k reduced first so large products stay exact.
inline Complex Root(long k, long n, int sign)
{
    const long r = ((k % n) + n) % n;
    return std::polar(1.0, sign * 2.0 * PI * static_cast<double>(r) / static_cast<double>(n));
}

// Interleaved floats <-> complex values.
inline std::vector<Complex> ToComplex(const std::vector<float>& a)
{
    std::vector<Complex> out(a.size() / 2);
    for (size_t k = 0; k < out.size(); ++k) {
        out[k] = Complex(a[2 * k], a[2 * k + 1]);
    }
    return out;
}

inline std::vector<float> ToFloats(const std::vector<Complex>& a)
{
    std::vector<float> out(2 * a.size());
    for (size_t k = 0; k < a.size(); ++k) {
        out[2 * k] = static_cast<float>(a[k].real());
        out[2 * k + 1] = static_cast<float>(a[k].imag());
    }
    return out;
}

inline std::vector<Complex> Dft(const std::vector<Complex>& x, int sign)
{
    const long n = static_cast<long>(x.size());
    std::vector<Complex> out(x.size());
    for (long k = 0; k < n; ++k) {
        for (long j = 0; j < n; ++j) {
            out[k] += x[j] * Root(j * k, n, sign);
        }
    }
    return out;
}

// Row-major n x n: rows first, then columns.
inline std::vector<Complex> Dft2d(const std::vector<Complex>& x, int n, int sign)
{
    std::vector<Complex> rows(x.size());
    std::vector<Complex> line(n);
    for (int r = 0; r < n; ++r) {
        line.assign(x.begin() + r * n, x.begin() + (r + 1) * n);
        const std::vector<Complex> f = Dft(line, sign);
        std::copy(f.begin(), f.end(), rows.begin() + r * n);
    }
    std::vector<Complex> out(x.size());
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < n; ++r) {
            line[r] = rows[r * n + c];
        }
        const std::vector<Complex> f = Dft(line, sign);
        for (int r = 0; r < n; ++r) {
            out[r * n + c] = f[r];
        }
    }
    return out;
}

inline std::vector<float> RandomFloats(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> out(count);
    for (float& v : out) {
        v = dist(rng);
    }
    return out;
}

// Calls a 2-D transform the way the tracker does: (in, in + 1, out, out + 1)
// forward, (in + 1, in, out + 1, out) inverse; other signs use the forward
// order.
inline void Run(Apply2d fn, float* in, float* out, int n, int sign)
{
    if (sign == 1) {
        fn(in + 1, in, out + 1, out, n, sign);
    } else {
        fn(in, in + 1, out, out + 1, n, sign);
    }
}

// ||got - want|| / ||want||, Euclidean over all components.
inline double RelativeError(const std::vector<float>& got, const std::vector<Complex>& want)
{
    double num = 0.0;
    double den = 0.0;
    for (size_t k = 0; k < want.size(); ++k) {
        num += std::norm(Complex(got[2 * k], got[2 * k + 1]) - want[k]);
        den += std::norm(want[k]);
    }
    return std::sqrt(num / den);
}

}  // namespace tktest

#endif  // TK_TESTS_FFT_FFT_REFERENCE_H
