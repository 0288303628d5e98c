// A one-line progress bar with the frame rate, redrawn at most ten times a
// second on a terminal.
#ifndef TK_TOOLS_PROGRESS_H
#define TK_TOOLS_PROGRESS_H

#include <cstdint>

namespace tktools {

class Progress {
public:
    // Draws on `fd` only when `enabled` and `fd` is a terminal. `total` is
    // the expected frame count, or 0 or less when unknown.
    Progress(int fd, bool enabled, int64_t total);
    void Update(int64_t done);
    // Draws the final state and ends the line.
    void Finish();
    // Ends a drawn line so that a message can be printed; the next update
    // draws the bar again below it.
    void Break();

private:
    void Draw(int64_t done);

    int mFd;
    bool mEnabled;
    int64_t mTotal;
    int64_t mStartNs;
    int64_t mLastDrawNs = 0;
    int64_t mDone = 0;
    bool mDrawn = false;
};

}  // namespace tktools

#endif  // TK_TOOLS_PROGRESS_H
