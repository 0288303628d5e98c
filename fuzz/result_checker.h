// What a host can check of the results frame after frame: the record bytes,
// the track identifiers (unique, handed out one after the other from 1,
// 4294967295 followed by 1), the frame counts, and, for a stream whose
// detections are all usable (pet labels, inside the frame, no zoom-in, one
// stream type), the keep-count rules: a running target survives a
// tracker-only frame only while its confidence is above 0.15 and its count
// is below 15 (confidence above 0.618) or 10, and is given up otherwise.
// The count is known as a range: a frame with a detection of the target's
// kind overlapping its box may have matched it (restarting the count) or
// left it to its tracker, and the frame after training may count as one.
// A frame larger than the first one that reached the tracker after a reset
// reports no target (the library ends them), and the identifiers handed to
// targets ended so may be missing from the reports.
#ifndef TK_FUZZ_RESULT_CHECKER_H
#define TK_FUZZ_RESULT_CHECKER_H

#include <cstdint>
#include <vector>

#include "multitracking/tk_records.h"

namespace tkfuzz {

class ResultChecker {
public:
    // `usableStream`: the caller feeds only usable detections, and the
    // keep-count model applies.
    explicit ResultChecker(bool usableStream) : mUsableStream(usableStream)
    {
        mLast.reserve(16);
        mNext.reserve(16);
    }

    // A new instance or a clear-up: no target, identifiers start again at 1.
    void Reset();
    // With the control file's reacquireFrames, a new target may take back
    // an identifier handed out before that no reported target holds.
    void AllowReturningIds(bool allow) { mIdsMayReturn = allow; }
    // Continues after the identifier `lastId`, as if it had been handed out.
    void ContinueAfter(uint32_t lastId) { mMaxId = lastId; }

    // After every call that was accepted (result 0). `written`: the call
    // wrote trackInfo. Stops the process on any violation.
    void Check(const TKParamIn& in, const TKParamOut& out, bool written);

    uint32_t MaxId() const { return mMaxId; }
    uint64_t TargetsSeen() const { return mTargetsSeen; }
    uint64_t TargetsLost() const { return mTargetsLost; }
    uint64_t Retrainings() const { return mRetrainings; }
    int32_t LongestRun() const { return mLongestRun; }

private:
    // A reported target and the range its keep count can be in.
    struct Tracked {
        TKTrackRslt r;
        int32_t keepLo;
        int32_t keepHi;
    };

    void CheckRecord(const TKParamIn& in, const TKTrackInfo& info) const;
    Tracked CheckEntry(const TKParamIn& in, const TKTrackRslt& r, const Tracked* before);
    void CheckLost(const Tracked& before) const;
    // A written frame that does not fit the captured frame buffer.
    void CheckEndedFrame(const TKParamIn& in, const TKTrackInfo& info);

    bool mUsableStream;
    uint32_t mMaxId = 0;
    bool mLastHadTargets = false;
    std::vector<Tracked> mLast;  // the targets of the last written frame
    std::vector<Tracked> mNext;
    uint64_t mTargetsSeen = 0;
    uint64_t mTargetsLost = 0;
    uint64_t mRetrainings = 0;
    int32_t mLongestRun = 0;  // largest frame count seen
    // Bytes of the first frame that reached the tracker since the reset.
    bool mCaptured = false;
    uint64_t mCapturedBytes = 0;
    // Targets ended by a frame that did not fit took identifiers with them.
    bool mIdsMayJump = false;
    bool mIdsMayReturn = false;
};

}  // namespace tkfuzz

#endif  // TK_FUZZ_RESULT_CHECKER_H
