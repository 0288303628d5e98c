#include "fuzz/result_checker.h"

#include <cstring>

#include "common/tk_utils.h"
#include "fuzz/fuzz_executor.h"

namespace tkfuzz {
namespace {

bool IsZero(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

bool IsPetLabel(int32_t label)
{
    return TkIsPetLabel(label);
}

bool SameKind(int32_t a, int32_t b)
{
    bool headA = TkIsHeadLabel(a);
    bool headB = TkIsHeadLabel(b);
    return headA == headB;
}

// Whether association may have given this frame a detection to the target:
// one of its kind overlapping the box it had at more than the loose round's
// IoU. Without one the frame is surely a tracker-only frame.
bool MayBeMatched(const TKParamIn& in, const TKTrackRslt& before)
{
    for (int32_t i = 0; i < in.odInfo.num && i < TK_MAX_OD_NUM; ++i) {
        const AiOdRslt& od = in.odInfo.rslt[i];
        if (IsPetLabel(od.label) && SameKind(od.label, before.label) &&
            TkUtils::GetRectIou(before.rect, od.rect) > 0.236f) {
            return true;
        }
    }
    return false;
}

// Tracker-only frames a running target may add to its count.
int32_t KeepLimit(float confidence)
{
    return confidence > 0.618f ? 15 : 10;
}

}  // namespace

void ResultChecker::Reset()
{
    mMaxId = 0;
    mLastHadTargets = false;
    mLast.clear();
    mCaptured = false;
    mIdsMayJump = false;
}

void ResultChecker::CheckRecord(const TKParamIn& in, const TKTrackInfo& info) const
{
    if (info.width != in.width || info.height != in.height) {
        Fail("results for %d x %d, frame %d x %d", info.width, info.height, in.width, in.height);
    }
    if (info.reserved != 0 || !IsZero(info.filler, sizeof(info.filler))) {
        Fail("reserved result bytes not zero");
    }
    if (info.num < 0 || info.num > 6) {
        Fail("%d results", info.num);
    }
    int32_t heads = 0;
    for (int32_t i = 0; i < TK_MAX_OD_NUM; ++i) {
        if (i >= info.num && !IsZero(&info.rslt[i], sizeof(TKTrackRslt))) {
            Fail("result %d beyond num %d not zero", i, info.num);
        }
        if (i < info.num) {
            heads += TkIsHeadLabel(info.rslt[i].label) ? 1 : 0;
        }
        for (int32_t j = 0; j < i && i < info.num; ++j) {
            if (info.rslt[j].trackId == info.rslt[i].trackId) {
                Fail("track id %u reported twice", info.rslt[i].trackId);
            }
        }
    }
    if (heads > 3) {
        Fail("%d pet-head targets", heads);
    }
}

ResultChecker::Tracked ResultChecker::CheckEntry(const TKParamIn& in, const TKTrackRslt& r,
                                                 const Tracked* before)
{
    if (r.valid != 1 || r.trackType != 2 || !IsPetLabel(r.label) || r.trackId == 0 ||
        r.isNearBorder > 1 || r.isLowConfidence > 1 || r.filler[0] != 0 || r.filler[1] != 0) {
        Fail("track %u: valid %d, type %d, label %d, flags %u %u", r.trackId, r.valid, r.trackType,
             r.label, r.isNearBorder, r.isLowConfidence);
    }
    if (r.frameCnt > mLongestRun) {
        mLongestRun = r.frameCnt;
    }
    Tracked now{r, 0, 0};
    if (before == nullptr) {
        uint32_t next = mMaxId + 1 == 0 ? 1 : mMaxId + 1;
        if (mIdsMayJump && r.trackId > next) {
            next = r.trackId;
        }
        // Uniqueness within the frame is checked with the record.
        if (mIdsMayReturn && r.trackId != 0 && r.trackId <= mMaxId && r.frameCnt == 1) {
            ++mTargetsSeen;
            return now;
        }
        if (r.trackId != next || r.frameCnt != 1) {
            Fail("new track %u (expected %u) with frame count %d", r.trackId, next, r.frameCnt);
        }
        mMaxId = next;
        mIdsMayJump = false;
        ++mTargetsSeen;
    } else if (r.frameCnt == 1) {
        ++mRetrainings;
    } else if (r.frameCnt != before->r.frameCnt + 1) {
        Fail("track %u: frame count %d after %d", r.trackId, r.frameCnt, before->r.frameCnt);
    } else if (before->r.frameCnt == 1) {
        // The first frame after training: a second-round detection that did
        // not re-initialise makes it a tracker-only frame, survived only
        // above confidence 0.15.
        now.keepHi = before->r.confidence > 0.15f ? 1 : 0;
    } else if (mUsableStream) {
        // A matched detection restarts the count; so the count is certain
        // only to grow in a frame that had none the target could take.
        float last = before->r.confidence;
        bool trackerOnly = !MayBeMatched(in, before->r);
        if (trackerOnly && (!(last > 0.15f) || before->keepLo >= KeepLimit(last))) {
            Fail("track %u kept after %d tracker-only frames at confidence %f", r.trackId,
                 before->keepLo + 1, static_cast<double>(last));
        }
        now.keepLo = trackerOnly ? before->keepLo + 1 : 0;
        now.keepHi = (before->keepHi < KeepLimit(last) ? before->keepHi : KeepLimit(last) - 1) + 1;
    }

    float c = r.confidence;
    // Low below 0.236, or below 0.3 once the keep count is above 10.
    bool surelyLow = c < 0.236f || (c < 0.3f && mUsableStream && now.keepLo > 10);
    bool maybeLow = c < 0.236f || (c < 0.3f && (!mUsableStream || now.keepHi > 10));
    if ((surelyLow && r.isLowConfidence != 1) || (!maybeLow && r.isLowConfidence != 0)) {
        Fail("track %u: confidence %f, frame count %d, low-confidence flag %u", r.trackId,
             static_cast<double>(c), r.frameCnt, r.isLowConfidence);
    }
    if (mUsableStream) {
        // One frame size throughout: the border rule can be recomputed.
        int64_t cx = static_cast<int64_t>(r.rect.left) + r.rect.width / 2;
        int64_t cy = static_cast<int64_t>(r.rect.top) + r.rect.height / 2;
        int64_t w10 = in.width / 10;
        int64_t h10 = in.height / 10;
        bool near = cx < w10 || cy < h10 || cx > in.width - w10 || cy > in.height - h10;
        if (r.isNearBorder != (near ? 1 : 0)) {
            Fail("track %u: centre (%lld, %lld) in %d x %d, border flag %u", r.trackId,
                 static_cast<long long>(cx), static_cast<long long>(cy), in.width, in.height,
                 r.isNearBorder);
        }
    }
    return now;
}

void ResultChecker::CheckLost(const Tracked& before) const
{
    // Given up in a tracker-only frame: at confidence 0.15 or less, or with
    // the count at its limit. Nothing else ends a target in a usable stream.
    float last = before.r.confidence;
    bool due = !(last > 0.15f) || (before.r.frameCnt >= 2 && before.keepHi >= KeepLimit(last));
    if (!due) {
        Fail("track %u given up after %d to %d tracker-only frames at confidence %f",
             before.r.trackId, before.keepLo, before.keepHi, static_cast<double>(last));
    }
}

void ResultChecker::CheckEndedFrame(const TKParamIn& in, const TKTrackInfo& info)
{
    CheckRecord(in, info);
    if (info.num != 0) {
        Fail("a frame larger than the captured one reported %d targets", info.num);
    }
    mTargetsLost += mLast.size();
    mLast.clear();
    mLastHadTargets = false;
    mIdsMayJump = true;
}

void ResultChecker::Check(const TKParamIn& in, const TKParamOut& out, bool written)
{
    if (!written) {
        // A live target is reported in every frame until it is given up,
        // and giving up happens in a frame that reports.
        if (mLastHadTargets) {
            Fail("a frame after one with live targets produced no results");
        }
        return;
    }
    const TKTrackInfo& info = out.trackInfo;
    const uint64_t bytes = (static_cast<uint64_t>(static_cast<uint32_t>(in.width)) *
                            static_cast<uint32_t>(in.height) * 3u) >>
                           1;
    if (!mCaptured) {
        mCaptured = true;
        mCapturedBytes = bytes;
    } else if (bytes > mCapturedBytes) {
        CheckEndedFrame(in, info);
        return;
    }
    CheckRecord(in, info);
    mNext.clear();
    for (int32_t i = 0; i < info.num; ++i) {
        const Tracked* before = nullptr;
        for (const Tracked& b : mLast) {
            before = b.r.trackId == info.rslt[i].trackId ? &b : before;
        }
        mNext.push_back(CheckEntry(in, info.rslt[i], before));
    }
    for (const Tracked& b : mLast) {
        bool kept = false;
        for (int32_t i = 0; i < info.num; ++i) {
            kept = kept || info.rslt[i].trackId == b.r.trackId;
        }
        if (!kept) {
            ++mTargetsLost;
            if (mUsableStream) {
                CheckLost(b);
            }
        }
    }
    mLast.swap(mNext);
    mLastHadTargets = info.num > 0;
}

}  // namespace tkfuzz
