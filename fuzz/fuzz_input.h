// Front-to-back reader of a fuzz input. Every read past the end yields 0, so
// a short input is a valid one that ends in the quiet defaults; values are
// read in the narrowest width that covers their range, which keeps the seed
// corpus easy to write by hand (fuzz/make_corpus.py mirrors this reader).
#ifndef TK_FUZZ_FUZZ_INPUT_H
#define TK_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tkfuzz {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size, bool cyclic = false)
        : mData(data), mSize(size), mCyclic(cyclic)
    {
    }

    bool Empty() const { return mSize == 0 || (!mCyclic && mPos >= mSize); }
    size_t Remaining() const { return mCyclic || mPos >= mSize ? 0 : mSize - mPos; }

    uint8_t U8()
    {
        if (mSize == 0) {
            return 0;
        }
        if (mPos >= mSize) {
            if (!mCyclic) {
                return 0;
            }
            mPos = 0;
        }
        return mData[mPos++];
    }

    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }

    uint32_t U32()
    {
        uint32_t low = U16();
        uint32_t high = U16();
        return low | (high << 16);
    }

    int32_t I32()
    {
        uint32_t bits = U32();
        int32_t value;
        memcpy(&value, &bits, sizeof(value));
        return value;
    }

    float F32()
    {
        uint32_t bits = U32();
        float value;
        memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // lo + (raw % span) with raw read in 1, 2 or 4 bytes as the span needs.
    int32_t Range(int32_t lo, int32_t hi)
    {
        uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        uint64_t raw = span <= 0x100 ? U8() : (span <= 0x10000 ? U16() : U32());
        return static_cast<int32_t>(lo + static_cast<int64_t>(raw % span));
    }

    // Splits off the next `count` bytes as a reader of their own.
    ByteReader Take(size_t count, bool cyclic)
    {
        size_t available = Remaining();
        size_t n = count < available ? count : available;
        ByteReader part(mData + mPos, n, cyclic);
        mPos += n;
        return part;
    }

private:
    const uint8_t* mData = nullptr;
    size_t mSize = 0;
    size_t mPos = 0;
    bool mCyclic = false;
};

}  // namespace tkfuzz

#endif  // TK_FUZZ_FUZZ_INPUT_H
