// FNV-1a digests of the library's outputs, and the committed values the
// suite compares them with (expected_digests.txt, next to this file).
#ifndef TK_TESTS_HOST_DIGEST_RECORD_DIGEST_H
#define TK_TESTS_HOST_DIGEST_RECORD_DIGEST_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "multitracking/tk_records.h"

namespace tkdigest {

// FNV-1a 64 over 64-bit little-endian words (then the odd bytes): the
// feature sets and patches are large, and a byte at a time the digest would
// cost more than the executor.
class Fnv {
public:
    void Add(const void* data, size_t bytes)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t word;
            memcpy(&word, p + i, sizeof(word));
            mValue = (mValue ^ word) * PRIME;
        }
        for (; i < bytes; ++i) {
            mValue = (mValue ^ p[i]) * PRIME;
        }
    }
    template <typename T>
    void AddValue(const T& value)
    {
        Add(&value, sizeof(value));
    }
    uint64_t Value() const { return mValue; }

private:
    static constexpr uint64_t PRIME = 0x100000001B3ULL;
    uint64_t mValue = 0xCBF29CE484222325ULL;
};

// Every field a host reads of one frame's result (boxes, smoothed boxes,
// ids, confidences, flags), field by field so that padding never counts.
inline void AddRecords(const TKTrackInfo& info, Fnv* digest)
{
    digest->AddValue(info.width);
    digest->AddValue(info.height);
    digest->AddValue(info.num);
    for (int32_t i = 0; i < info.num && i < TK_MAX_OD_NUM; ++i) {
        const TKTrackRslt& r = info.rslt[i];
        digest->AddValue(r.rect);
        digest->AddValue(r.smoothRect);
        digest->AddValue(r.trackType);
        digest->AddValue(r.label);
        digest->AddValue(r.trackId);
        digest->AddValue(r.confidence);
        digest->AddValue(r.valid);
        digest->AddValue(r.frameCnt);
        digest->AddValue(r.isNearBorder);
        digest->AddValue(r.isLowConfidence);
    }
}

// The value of `name` in the expected-digests file (lines "name hex",
// '#' starts a comment line). False when the file or the name is missing.
inline bool ReadExpected(const char* path, const char* name, uint64_t* value)
{
    FILE* f = fopen(path, "r");
    if (f == nullptr) {
        return false;
    }
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof(line), f) != nullptr) {
        char key[128];
        uint64_t v = 0;
        if (line[0] != '#' && sscanf(line, "%127s %" SCNx64, key, &v) == 2 &&
            strcmp(key, name) == 0) {
            *value = v;
            found = true;
        }
    }
    fclose(f);
    return found;
}

// Prints the line the expected-digests file holds for `name` (the re-making
// script collects these) and, when `expectedPath` is set, compares `value`
// with the committed one. False on a difference or a missing value.
inline bool ReportDigest(const char* expectedPath, const char* name, uint64_t value)
{
    printf("expect %s %016" PRIx64 "\n", name, value);
    if (expectedPath == nullptr) {
        return true;
    }
    uint64_t expected = 0;
    if (!ReadExpected(expectedPath, name, &expected)) {
        fprintf(stderr, "FAILED: no value of %s in %s\n", name, expectedPath);
        return false;
    }
    if (expected != value) {
        fprintf(stderr,
                "FAILED: %s is %016" PRIx64 ", the committed value %016" PRIx64
                ": the outputs changed; if that is meant, re-make %s (see its header) in the "
                "same commit and say why in its message\n",
                name, value, expected, expectedPath);
        return false;
    }
    return true;
}

}  // namespace tkdigest

#endif  // TK_TESTS_HOST_DIGEST_RECORD_DIGEST_H
