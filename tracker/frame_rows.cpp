/*
 * Works out which chroma rows a crop reads and keeps a list of the rows already copied for a
 * frame. CropRows turns a crop into a span, and Take returns the parts of it still to be copied.
 * Take records the span as held before the caller copies anything, so a failed copy must be
 * followed by Forget.
 */
#include "tracker/frame_rows.h"

#include <algorithm>

namespace Tracking {

RowSpan CropRows(const KelCropInfo& crop, int32_t height)
{
    // With height 480, top 100 and bottom 200, luma rows 100 to 199 give chroma rows 49 to 100.
    const int64_t last = static_cast<int64_t>(crop.srcRoiBottom) - 1;
    const int32_t lo = static_cast<int32_t>(std::clamp<int64_t>(crop.srcRoiTop, 0, height - 1));
    const int32_t hi = std::max(lo, static_cast<int32_t>(std::clamp<int64_t>(last, 0, height - 1)));
    const int32_t chromaRows = height / 2;
    return {std::max(0, lo / 2 - 1), std::min(chromaRows - 1, hi / 2 + 1)};
}

void FrameRows::Forget(const uint8_t* source)
{
    mSource = source;
    mCount = 0;
}

int32_t FrameRows::Take(RowSpan need, RowSpan* gaps)
{
    int32_t count = 0;
    // First wanted row not yet covered: with 10..20 held, a need of 5..30 gives gaps 5..9 and
    // 21..30.
    int32_t next = need.first;
    for (int32_t i = 0; i < mCount && next <= need.last; ++i) {
        const RowSpan& held = mSpans[i];
        if (held.last < next) {
            continue;
        }
        if (held.first > need.last) {
            break;
        }
        if (held.first > next) {
            gaps[count++] = {next, held.first - 1};
        }
        next = held.last + 1;
    }
    if (next <= need.last) {
        gaps[count++] = {next, need.last};
    }
    if (count > 0) {
        Insert(need);
    }
    return count;
}

void FrameRows::Insert(RowSpan span)
{
    RowSpan merged[MAX_SPANS + 1];
    int32_t count = 0;
    bool placed = false;
    for (int32_t i = 0; i < mCount; ++i) {
        const RowSpan& held = mSpans[i];
        if (held.last + 1 < span.first) {
            merged[count++] = held;
        } else if (held.first > span.last + 1) {
            if (!placed) {
                merged[count++] = span;
                placed = true;
            }
            merged[count++] = held;
        } else {
            // Touching counts as overlap: 0..4 and 5..9 merge into 0..9.
            span = {std::min(span.first, held.first), std::max(span.last, held.last)};
        }
    }
    if (!placed) {
        merged[count++] = span;
    }
    if (count > MAX_SPANS) {
        // More separate spans than a frame's calls can make: forgetting the
        // rest only costs copies again.
        count = MAX_SPANS;
    }
    std::copy(merged, merged + count, mSpans);
    mCount = count;
}

}  // namespace Tracking
