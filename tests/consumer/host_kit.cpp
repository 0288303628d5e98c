// Tracks the first frames of the sample clip with the installed host kit
// alone (libmultitracking_host: the library, its CPU executor, buffer pool
// and tables) and compares every track's id and box with the replay tool's
// tracks.csv of the same frames.
//
//   host_kit CONTROL.xml clip.avi detections.csv hoststate.csv tracks.csv FRAMES
#include <host/cpu_kel_executor.h>
#include <host/host_control.h>
#include <host/kel_buffer_pool.h>
#include <multitracking/multitracking.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

using Row = std::vector<std::string>;

// The rows of a CSV file with a header line (no quoting in these files).
std::vector<Row> ReadCsv(const char* path)
{
    std::vector<Row> rows;
    std::ifstream in(path);
    std::string line;
    // The header line is read and dropped. If the file cannot be opened, both getline calls fail
    // and the result is an empty vector, so a caller cannot tell a missing file from one without
    // rows.
    std::getline(in, line);
    while (std::getline(in, line)) {
        Row row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            row.push_back(field);
        }
        rows.push_back(row);
    }
    return rows;
}

struct Box {
    int frame;
    unsigned id;
    int left, top, width, height;
    // Exact integer equality with no tolerance. The vector comparison in main uses it, so a box
    // that is off by one pixel fails the run.
    bool operator==(const Box& o) const
    {
        return frame == o.frame && id == o.id && left == o.left && top == o.top &&
               width == o.width && height == o.height;
    }
};

// BGR to YUV 4:2:0 in the executor's memory order of the stream.
void ToYuv(const cv::Mat& bgr, bool nv12, std::vector<uint8_t>* yuv)
{
    // cvtColor yields one single-channel image with the Y, U and V planes one after the other,
    // which needs an even width and height. For 640 x 480, luma is 307200 bytes, U starts at
    // 307200 and V at 384000.
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    const size_t luma = static_cast<size_t>(bgr.cols) * bgr.rows;
    const uint8_t* planes = i420.ptr<uint8_t>(0);
    const uint8_t* u = planes + luma;
    const uint8_t* v = u + luma / 4;
    yuv->assign(planes, planes + luma);
    // Turns the two chroma planes into one interleaved plane behind the luma: U before V for NV12,
    // V before U otherwise. The buffer ends up at one and a half times luma.
    for (size_t i = 0; i < luma / 4; ++i) {
        yuv->push_back(nv12 ? u[i] : v[i]);
        yuv->push_back(nv12 ? v[i] : u[i]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: host_kit CONTROL clip detections hoststate tracks FRAMES\n");
        return 2;
    }
    const int frames = std::atoi(argv[6]);
    cv::VideoCapture clip(argv[2]);
    const int width = static_cast<int>(clip.get(cv::CAP_PROP_FRAME_WIDTH));
    const int height = static_cast<int>(clip.get(cv::CAP_PROP_FRAME_HEIGHT));
    std::map<int, OdInfo> detections;
    for (const Row& r : ReadCsv(argv[3])) {
        OdInfo& od = detections[std::stoi(r[0])];
        // Detections beyond TK_MAX_OD_NUM in one frame are dropped, so the first ones in file
        // order are kept and the array is not overrun.
        if (od.num < TK_MAX_OD_NUM) {
            // The box comes from columns 2 to 5 and goes first, while column 1 goes last. Further
            // columns, such as a score, are not read.
            od.rslt[od.num++] =
                AiOdRslt{{std::stoi(r[2]), std::stoi(r[3]), std::stoi(r[4]), std::stoi(r[5])},
                         {},
                         std::stoi(r[1])};
        }
    }
    const std::vector<Row> states = ReadCsv(argv[4]);

    auto pool = tkhost::KelBufferPool::Create(width, height);
    auto executor = tkhost::CpuKelExecutor::Create();
    // The chain stops at the first failure, so the algorithm is created after the pool, the
    // executor and the control file are in place, and started after it is created.
    if (!pool || !executor || !tkhost::UseControlFile(argv[1]) || CreateMultiTrackingAlgo() != 0 ||
        StartMultiTrackingAlgo() != 0) {
        std::fprintf(stderr, "host_kit: no tracker\n");
        return 1;
    }
    std::vector<Box> got;
    // Carries the tracker's result from one frame into the next one's input. It starts zeroed, so
    // the first frame has no earlier tracks.
    TKTrackInfo last{};
    std::vector<uint8_t> yuv;
    cv::Mat bgr;
    for (int f = 0; f < frames && clip.read(bgr); ++f) {
        auto in = std::make_unique<TKParamIn>();
        // Later rows overwrite earlier ones, so the file must be sorted by frame. With rows at 0
        // and 10, frame 12 takes both in turn and ends with those of 10.
        for (const Row& s : states) {  // a row holds from its frame on
            if (std::stoi(s[0]) <= f) {
                in->streamType = std::stoi(s[1]);
                in->zoomRatio = std::stof(s[2]);
                in->isZoomIn = std::stoi(s[3]);
                in->motionInfo[0] = std::stoi(s[4]);
                in->motionInfo[1] = std::stoi(s[5]);
            }
        }
        // Must follow the loop above, because the stream type it sets picks the chroma order.
        ToYuv(bgr, in->streamType == TK_STREAM_TYPE_SVEY, &yuv);
        in->width = width;
        in->height = height;
        // Both image pointers borrow yuv, which lives outside the loop and is refilled for the
        // next frame.
        in->frameData = yuv.data();
        in->aiodBuffer = yuv.data();
        in->aiodWidth = width;
        in->aiodHeight = height;
        in->odInfo = detections[f];
        in->lastTrackerOut = last;
        pool->Attach(in.get());
        in->kelExecutor = executor;
        TKParamOut out{};
        // After a failed call, last keeps the result of the latest frame that succeeded.
        if (ProcessMultiTrackingAlgo(in.get(), &out) == 0) {
            last = out.trackInfo;
        }
        for (int i = 0; i < out.trackInfo.num; ++i) {
            const TKTrackRslt& r = out.trackInfo.rslt[i];
            got.push_back({f, r.trackId, r.rect.left, r.rect.top, r.rect.width, r.rect.height});
        }
    }
    StopMultiTrackingAlgo();
    DestroyMultiTrackingAlgo();

    std::vector<Box> want;
    for (const Row& r : ReadCsv(argv[5])) {
        // The replay file may cover more frames than this run, so rows from FRAMES on are left
        // out. Column 2 is not compared.
        if (std::stoi(r[0]) < frames) {
            want.push_back({std::stoi(r[0]), static_cast<unsigned>(std::stoul(r[1])),
                            std::stoi(r[3]), std::stoi(r[4]), std::stoi(r[5]), std::stoi(r[6])});
        }
    }
    // An empty reference counts as a failure, otherwise a missing tracks.csv would match a run
    // without tracks. The order of the rows matters too.
    if (want.empty() || got != want) {
        std::fprintf(stderr, "host_kit: %zu tracks, the replay tool %zu\n", got.size(),
                     want.size());
        // Looks within the shared length. If one list is merely longer, the two counts above are
        // the whole message.
        for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
            if (!(got[i] == want[i])) {
                std::fprintf(stderr,
                             "first difference: frame %d id %u box %d %d %d %d, replay frame %d id "
                             "%u box %d %d %d %d\n",
                             got[i].frame, got[i].id, got[i].left, got[i].top, got[i].width,
                             got[i].height, want[i].frame, want[i].id, want[i].left, want[i].top,
                             want[i].width, want[i].height);
                break;
            }
        }
        return 1;
    }
    std::printf("host_kit: %zu tracks in %d frames as the replay tool's\n", got.size(), frames);
    return 0;
}
