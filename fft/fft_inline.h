// Forced inlining for the FFT vector vocabulary and butterflies: the
// kernels only keep their values in registers when every helper dissolves
// into the caller.
#ifndef TK_FFT_FFT_INLINE_H
#define TK_FFT_FFT_INLINE_H

#if defined(__GNUC__) || defined(__clang__)
#define TK_FFT_INLINE inline __attribute__((always_inline))
// Inlines every kernel a driver calls, so the plan's constant strides fold
// into the addressing and the per-call dispatch disappears.
#define TK_FFT_FLATTEN __attribute__((flatten))
#else
#define TK_FFT_FLATTEN
#define TK_FFT_INLINE inline
#endif

#endif  // TK_FFT_FFT_INLINE_H
