// Unnormalised 2-D discrete Fourier transforms of square complex arrays of
// side 16 or 24, from fixed plans of unrolled mixed-radix kernels.
#ifndef TK_FFT_FFT2D_H
#define TK_FFT_FFT2D_H

namespace Tracking {

// Output (k1, k2) = sum over r, c of x(r, c) * exp(sign * 2*pi*i * (k1*r + k2*c) / n),
// in natural order; not scaled, so inverse(forward(x)) = n * n * x.
//
// Arrays are n x n interleaved complex floats, row-major. Pointers follow
// the split convention: forward (sign -1) is called as
// (in, in + 1, out, out + 1, n, -1) and inverse (sign +1) as
// (in + 1, in, out + 1, out, n, +1); the kernels read and write whole
// (real, imaginary) pairs from the first pointer of each array when
// forward and from the second when inverse, and never dereference the
// partners. Input and output may be the same array (in place, either
// side): the row pass reads each row whole before it writes it, and the
// column pass works in the output only. They must not overlap otherwise;
// out of place the input is only read. Any other n or sign returns at once
// without touching either array. Reentrant; allocates nothing.
void FFTApply2d(float* ri, float* ii, float* ro, float* io, int n, int sign);

}  // namespace Tracking

#endif  // TK_FFT_FFT2D_H
