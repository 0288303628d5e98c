/*
 * Draws a frame counter with the average rate since construction on one terminal line. Update
 * stores the count and skips redraws that come too soon; Finish draws the stored count regardless,
 * so the end state is shown. Break leaves the line and clears mDrawn, which lets the next Update
 * draw at once.
 */
#include "tools/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace tktools {
namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int BAR_WIDTH = 30;
constexpr int64_t REDRAW_NS = 100000000;

}  // namespace

Progress::Progress(int fd, bool enabled, int64_t total)
    : mFd(fd), mEnabled(enabled && fd >= 0 && isatty(fd) == 1), mTotal(total), mStartNs(NowNs())
{
}

void Progress::Update(int64_t done)
{
    mDone = done;
    if (!mEnabled) {
        return;
    }
    int64_t now = NowNs();
    if (mDrawn && now - mLastDrawNs < REDRAW_NS) {
        return;
    }
    mLastDrawNs = now;
    Draw(done);
}

void Progress::Draw(int64_t done)
{
    double seconds = static_cast<double>(NowNs() - mStartNs) * 1e-9;
    double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char line[160];
    if (mTotal > 0) {
        // Capped so that more frames than expected cannot make the dot count negative. With 45 of
        // 120 frames, 45 * 30 / 120 gives 11 marks and 19 dots.
        int64_t shown = std::min(done, mTotal);
        int filled = static_cast<int>(shown * BAR_WIDTH / mTotal);
        std::string bar(static_cast<size_t>(filled), '#');
        bar += std::string(static_cast<size_t>(BAR_WIDTH - filled), '.');
        std::snprintf(line, sizeof(line), "\r[%s] %lld/%lld frames  %.1f fps ", bar.c_str(),
                      static_cast<long long>(done), static_cast<long long>(mTotal), fps);
    } else {
        std::snprintf(line, sizeof(line), "\r%lld frames  %.1f fps ", static_cast<long long>(done),
                      fps);
    }
    std::string text(line);
    // A failed write is ignored: the bar is decoration and does not stop the run.
    ssize_t ignored = write(mFd, text.data(), text.size());
    (void)ignored;
    mDrawn = true;
}

void Progress::Finish()
{
    if (!mEnabled) {
        return;
    }
    Draw(mDone);
    Break();
}

void Progress::Break()
{
    if (!mEnabled || !mDrawn) {
        return;
    }
    ssize_t ignored = write(mFd, "\n", 1);
    (void)ignored;
    mDrawn = false;
}

}  // namespace tktools
