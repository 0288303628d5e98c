// Which rows of the executor's frame buffer (entry 7) hold the frame being
// tracked. Each executor call of a frame copies only the rows that its crops
// read and that no earlier call of the same frame brought in: rows are
// counted in chroma rows, each standing for its chroma row and its two luma
// rows of the 4:2:0 frame.
#ifndef TK_TRACKER_FRAME_ROWS_H
#define TK_TRACKER_FRAME_ROWS_H

#include <cstdint>

#include "multitracking/kel_block.h"

namespace Tracking {

// Chroma rows first .. last, inclusive.
struct RowSpan {
    int32_t first;
    int32_t last;
};

// The chroma rows whose pixels a crop may read in a frame of `height` rows:
// its readable luma rows (srcRoi clamped to the frame, collapsed onto the
// nearest edge when empty) and one chroma row more on each side for the
// bilinear neighbours of a clamped coordinate.
RowSpan CropRows(const KelCropInfo& crop, int32_t height);

class FrameRows {
public:
    // Three calls a frame, at most 1 + 3 + 1 scales per position.
    static constexpr int32_t MAX_SPANS = 5 * KEL_TARGET_CAPACITY;

    // Nothing is held: a new frame, or the frame comes from another source.
    void Forget(const uint8_t* source);
    const uint8_t* Source() const { return mSource; }

    // The parts of `need` that are not held yet, in order, written to
    // `gaps` (room for MAX_SPANS + 1); from now on all of `need` counts as
    // held. Returns the number of gaps.
    int32_t Take(RowSpan need, RowSpan* gaps);

private:
    void Insert(RowSpan span);

    const uint8_t* mSource = nullptr;
    // Held rows: sorted, neither overlapping nor touching.
    RowSpan mSpans[MAX_SPANS] = {};
    int32_t mCount = 0;
};

}  // namespace Tracking

#endif  // TK_TRACKER_FRAME_ROWS_H
