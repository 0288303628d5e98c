// Twiddle tables of the side-24 plan. Literal six-decimal values rather
// than computed ones, so every build and every target multiplies by the
// same numbers. Comments give the two angles of each entry in degrees.
#include "fft/fft_kernels.h"

namespace Tracking {

alignas(16) const float TWIDDLE_24X8[56] = {
    // m = 0, 1
    1.0f, 0.965926f, 0.0f, 0.258819f,   // k 1: 0, 15
    1.0f, 0.866025f, 0.0f, 0.5f,        // k 2: 0, 30
    1.0f, 0.707107f, 0.0f, 0.707107f,   // k 3: 0, 45
    1.0f, 0.5f, 0.0f, 0.866025f,        // k 4: 0, 60
    1.0f, 0.258819f, 0.0f, 0.965926f,   // k 5: 0, 75
    1.0f, 0.0f, 0.0f, 1.0f,             // k 6: 0, 90
    1.0f, -0.258819f, 0.0f, 0.965926f,  // k 7: 0, 105
    // m = 2, 3 (the m = 3 half only feeds the duplicated lane)
    0.866025f, 0.707107f, 0.5f, 0.707107f,     // k 1: 30, 45
    0.5f, 0.0f, 0.866025f, 1.0f,               // k 2: 60, 90
    0.0f, -0.707107f, 1.0f, 0.707107f,         // k 3: 90, 135
    -0.5f, -1.0f, 0.866025f, 0.0f,             // k 4: 120, 180
    -0.866025f, -0.707107f, 0.5f, -0.707107f,  // k 5: 150, 225
    -1.0f, 0.0f, 0.0f, -1.0f,                  // k 6: 180, 270
    -0.866025f, 0.707107f, -0.5f, -0.707107f,  // k 7: 210, 315
};

alignas(16) const float TWIDDLE_24[24] = {
    1.0f,       0.965926f,  0.0f,      0.258819f,  // m 0, 1: 0, 15
    0.866025f,  0.707107f,  0.5f,      0.707107f,  // m 2, 3: 30, 45
    0.5f,       0.258819f,  0.866025f, 0.965926f,  // m 4, 5: 60, 75
    0.0f,       -0.258819f, 1.0f,      0.965926f,  // m 6, 7: 90, 105
    -0.5f,      -0.707107f, 0.866025f, 0.707107f,  // m 8, 9: 120, 135
    -0.866025f, -0.965926f, 0.5f,      0.258819f,  // m 10, 11: 150, 165
};

alignas(16) const float TWIDDLE_12[12] = {
    1.0f,  0.866025f,  0.0f,      0.5f,  // m 0, 1: 0, 30
    0.5f,  0.0f,       0.866025f, 1.0f,  // m 2, 3: 60, 90
    -0.5f, -0.866025f, 0.866025f, 0.5f,  // m 4, 5: 120, 150
};

}  // namespace Tracking
