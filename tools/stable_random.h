// A small random generator whose numbers are the same on every platform
// (splitmix64), unlike the standard library's distributions: generated clips
// and simulated detections must be identical byte for byte wherever they run.
#ifndef TK_TOOLS_STABLE_RANDOM_H
#define TK_TOOLS_STABLE_RANDOM_H

#include <cstdint>

namespace tktools {

inline uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A stream seeded by a seed and two keys (e.g. a frame and an object).
class StableRandom {
public:
    StableRandom(uint64_t seed, uint64_t a, uint64_t b) : mState(Mix(Mix(Mix(seed) ^ a) ^ b)) {}
    // Uniform in [0, 1).
    double Next()
    {
        mState = Mix(mState);
        return static_cast<double>(mState >> 11) * (1.0 / 9007199254740992.0);
    }
    double Range(double low, double high) { return low + (high - low) * Next(); }

private:
    uint64_t mState;
};

}  // namespace tktools

#endif  // TK_TOOLS_STABLE_RANDOM_H
