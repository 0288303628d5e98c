/*
 * Runs the tracking library for one open session at a time and brings frames into the YUV layout
 * its executor reads. Open checks the instance slot and the frame size, then Start sets up the log
 * file, the accelerator, the control file path, the log sink and the host loop in that order.
 * Process converts each frame if needed and passes it to the loop. gOpenSession and the library's
 * log sink are process-wide, so Close has to give both back before another session can start.
 */
#include "python/tracker_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <opencv2/core.hpp>

#include "config/multitracking_config.h"
#include "multitracking/multitracking.h"
#include "tools/frame_convert.h"
#include "tools/host_accelerator.h"

namespace tkpy {
namespace {

// Times one warning or error line is shown on stderr.
constexpr int32_t STDERR_REPEATS = 3;

// The one session that holds the library's instance.
Session* gOpenSession = nullptr;

tktools::TrackingApi StaticLibrary()
{
    return tktools::LinkedApi();
}

bool CpuExecutor(int32_t width, int32_t height, tktools::Accelerator* accelerator,
                 std::string* error)
{
    return tktools::CpuAccelerator(width, height, accelerator, error);
}

#if defined(MULTITRACK_TOOLS_HAVE_OPENCL)
bool OpenClExecutor(int32_t width, int32_t height, tktools::Accelerator* accelerator,
                    std::string* error)
{
    return tktools::OpenClAccelerator(width, height, accelerator, error);
}
#endif

void DiscardLine(xq::log::Level, const xq::log::Label&, const char*, void*) {}

}  // namespace

const std::vector<ExecutorChoice>& Executors()
{
    // Another executor joins this list where its build option is on.
    static const std::vector<ExecutorChoice> executors = {
        {"cpu", CpuExecutor},
#if defined(MULTITRACK_TOOLS_HAVE_OPENCL)
        // Listed where it is built; a machine without an OpenCL platform
        // refuses it when a Tracker opens, with the reason.
        {"opencl", OpenClExecutor},
#endif
    };
    // The list is built on the first call and lives until the process ends, so Start may keep a
    // pointer to one of its entries.
    return executors;
}

int32_t ControlFileAlgoEnable(const std::string& path)
{
    xq::log::SetSink(DiscardLine, nullptr);
    int32_t enable = -1;
    {
        // The inner scope destroys config while DiscardLine is still installed, so lines logged by
        // its destructor are dropped as well.
        Tracking::MultiTrackingConfig config;
        if (config.LoadXmlConfig(path.c_str()) == 0) {
            enable = config.GetTrackingAlgoEnable();
        }
    }
    xq::log::SetSink(nullptr, nullptr);
    return enable;
}

std::unique_ptr<Session> Session::Open(const SessionOptions& options, std::string* error)
{
    if (gOpenSession != nullptr) {
        *error =
            "the tracking library has one instance per process and another Tracker holds it; "
            "close() that Tracker (or leave its with-block) first";
        return nullptr;
    }
    if (options.width < 2 || options.height < 2 || options.width % 2 != 0 ||
        options.height % 2 != 0) {
        *error = "width and height must be even and at least 2 (YUV 4:2:0 frames), got " +
                 std::to_string(options.width) + " x " + std::to_string(options.height);
        return nullptr;
    }
    std::unique_ptr<Session> session(new Session(options));
    // On failure the half-built session is destroyed here. Its Close returns at once, as mOpen is
    // still false, but the destructor still closes a log file that was opened.
    if (!session->Start(error)) {
        return nullptr;
    }
    return session;
}

bool Session::Start(std::string* error)
{
    if (!mOptions.logPath.empty()) {
        mLog = std::fopen(mOptions.logPath.c_str(), "ae");
        if (mLog == nullptr) {
            *error = mOptions.logPath + ": cannot open the log file (" + std::strerror(errno) + ")";
            return false;
        }
    }
    const ExecutorChoice* choice = nullptr;
    for (const ExecutorChoice& executor : Executors()) {
        choice = mOptions.executor == executor.name ? &executor : choice;
    }
    if (choice == nullptr) {
        *error = "no executor '" + mOptions.executor + "' in this build";
        return false;
    }
    if (!choice->make(mOptions.width, mOptions.height, &mAccelerator, error)) {
        return false;
    }
    if (!Tracking::MultiTrackingConfig::SetHostPath(mOptions.config.c_str())) {
        *error = "the control file path is too long";
        return false;
    }
    // Installed before the loop opens, so that lines logged during opening reach LogSink. The sink
    // holds a raw pointer to this session and must be removed before the session goes away.
    xq::log::SetSink(LogSink, this);
    mLoop = std::make_unique<tktools::HostLoop>(StaticLibrary(), nullptr);
    mLoop->SetAccelerator(mAccelerator.attach, mAccelerator.executor);
    bool opened = mLoop->Open(error);
    // Cleared before the result is looked at, so the path is reset on success and failure alike
    // and does not carry over to a later session.
    Tracking::MultiTrackingConfig::SetHostPath(nullptr);
    if (!opened) {
        xq::log::SetSink(nullptr, nullptr);
        return false;
    }
    mOpen = true;
    gOpenSession = this;
    return true;
}

Session::~Session()
{
    Close();
    if (mLog != nullptr) {
        std::fclose(mLog);
    }
}

void Session::Close()
{
    if (!mOpen) {
        return;
    }
    // The loop goes first, while the accelerator it was given and the log sink still exist; lines
    // logged during closing still reach the log.
    mLoop->Close();
    mLoop.reset();
    mAccelerator = tktools::Accelerator();
    // Assigning a new vector gives the memory back, where clear() would keep the capacity.
    mYuv = std::vector<uint8_t>();
    xq::log::SetSink(nullptr, nullptr);
    if (mLog != nullptr) {
        std::fflush(mLog);
    }
    mOpen = false;
    gOpenSession = nullptr;
}

size_t Session::YuvBytes() const
{
    // The cast makes the whole product size_t. 1920 x 1080 gives 3110400 bytes: 2073600 of luma
    // and half as many of chroma.
    return static_cast<size_t>(mOptions.width) * mOptions.height * 3 / 2;
}

// Returns either the caller's own pointer or mYuv.data(), which holds only until the next
// conversion, so the result must be used before then.
const uint8_t* Session::ToExecutorOrder(const uint8_t* pixels, size_t rowBytes, PixelFormat format,
                                        bool nv12)
{
    if (format == PixelFormat::BGR) {
        cv::Mat bgr(mOptions.height, mOptions.width, CV_8UC3, const_cast<uint8_t*>(pixels),
                    rowBytes);
        tktools::BgrToYuv420(bgr, nv12, &mYuv);
        return mYuv.data();
    }
    // True when both sides agree, NV12 with nv12 set or NV21 without it; the frame is then passed
    // on without a copy.
    if ((format == PixelFormat::NV12) == nv12) {
        return pixels;
    }
    // The executor reads the other chroma order on this stream: swap U and V.
    size_t luma = static_cast<size_t>(mOptions.width) * mOptions.height;
    mYuv.resize(YuvBytes());
    std::copy(pixels, pixels + luma, mYuv.begin());
    // Swapping each pair works in both directions. For 4 x 2 pixels, luma is 8 and the total 12,
    // so the pairs are bytes 8, 9 and 10, 11.
    for (size_t i = luma; i + 1 < mYuv.size(); i += 2) {
        mYuv[i] = pixels[i + 1];
        mYuv[i + 1] = pixels[i];
    }
    return mYuv.data();
}

int32_t Session::Process(const uint8_t* pixels, size_t rowBytes, PixelFormat format,
                         const OdInfo& detections, const tktools::HostState& state,
                         TKTrackInfo* result)
{
    *result = TKTrackInfo{};
    if (!mOpen) {
        return -1;
    }
    const uint8_t* yuv =
        ToExecutorOrder(pixels, rowBytes, format, tktools::UsesNv12(state.streamType));
    tktools::FrameCost cost;
    return mLoop->RunFrame(yuv, mOptions.width, mOptions.height, detections, state, result, &cost);
}

void Session::LogSink(xq::log::Level level, const xq::log::Label& label, const char* text,
                      void* context)
{
    Session* session = static_cast<Session*>(context);
    // The state is recognised by the wording of a log line, so changing that text in the library
    // would break it. It is tested before the level filter and the log file branch, so it works
    // with either output.
    if (std::strstr(text, "multitracking algo disable") != nullptr) {
        session->mDisabled = true;
    }
    if (session->mLog != nullptr) {
        std::fprintf(session->mLog, "%c %05X/%s: %s\n", xq::log::LevelLetter(level), label.domain,
                     label.tag, text);
        return;
    }
    // A line the library repeats every frame (tracking switched off, say)
    // must not flood the terminal.
    if (level != xq::log::Level::Warn && level != xq::log::Level::Error) {
        return;
    }
    int32_t shown = STDERR_REPEATS;
    try {
        // Counted per exact text: the first three occurrences are printed, the third followed by
        // the notice below, and from the fourth on the line is dropped.
        shown = ++session->mShown[text];
    } catch (...) {
        // Out of memory: show the line rather than throw into the library.
        shown = 1;
    }
    if (shown <= STDERR_REPEATS) {
        xq::log::StderrSink(level, label, text, nullptr);
    }
    if (shown == STDERR_REPEATS) {
        std::fprintf(stderr, "(multitracking: this line is not shown again)\n");
    }
}

}  // namespace tkpy
