// The CPU executor against the accelerator contract: what each mode writes,
// the kernel's sign convention, and the blocks it refuses.
// Built with the host executor only (host/ can be switched off).
#if defined(MULTITRACK_HAVE_HOST)

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/cpu_kel_executor.h"
#include "host/fhog_features.h"
#include "host/host_log.h"
#include "host/kel_tables.h"
#include "host/patch_sampler.h"
#include "host_test_support.h"

namespace tkhosttest {
namespace {

using Tracking::Complex;
using Tracking::FEATURE_SET_FLOATS;
using Tracking::PLANE_SIZE;

// Size of the frames in pixels. MARGIN is the border of texture around a frame, so Frame can shift
// by up to 32 pixels either way; the largest shift used below is 4 * 3 = 12.
constexpr int32_t W = 320;
constexpr int32_t H = 240;
constexpr int32_t MARGIN = 32;
// Width of the reference kernel. It has to agree with the width the executor applies, or the
// cell-by-cell comparisons with Kernel go beyond their 2e-5 tolerance.
constexpr float SIGMA = 0.5f;

// A colourful texture with gradients of every orientation, larger than the
// frame so that frames can be cut from it at shifted positions.
cv::Mat Texture(uint32_t seed)
{
    // cv::Mat takes rows first: 240 + 64 = 304 rows by 320 + 64 = 384 columns.
    cv::Mat noise(H + 2 * MARGIN, W + 2 * MARGIN, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    // The empty size lets OpenCV derive the kernel size from sigma 2. The blur spreads
    // single-pixel noise into gradients several pixels wide but lowers the contrast, which the
    // normalization then stretches back to 0..255.
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.0);
    cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
    return smooth;
}

// The frame seen when the scene has moved right by dx and down by dy pixels.
std::vector<uint8_t> Frame(const cv::Mat& texture, int32_t dx, int32_t dy, bool nv12 = false)
{
    // The cut moves against the scene: with dx = 8 it starts at texture column 24, so column 32
    // appears at frame column 8. The clone packs the rows together, since the cut itself is a view
    // with the texture's wider row stride.
    return ToYuv420(texture(cv::Rect(MARGIN - dx, MARGIN - dy, W, H)).clone(), nv12);
}

// Sum over planes and cells t of x(t) z(t + i), circularly, in double.
std::vector<double> Correlation(const float* x, const float* z)
{
    // Direct summation over all offsets and cells, slow but independent of any FFT. The result for
    // offset (dx, dy) is at dy * 24 + dx.
    std::vector<double> c(PLANE_SIZE, 0.0);
    for (int32_t dy = 0; dy < 24; ++dy) {
        for (int32_t dx = 0; dx < 24; ++dx) {
            double sum = 0.0;
            for (int32_t p = 0; p < Tracking::FEATURE_CHANNELS; ++p) {
                const float* xp = x + p * PLANE_SIZE;
                const float* zp = z + p * PLANE_SIZE;
                for (int32_t r = 0; r < 24; ++r) {
                    for (int32_t col = 0; col < 24; ++col) {
                        // Both coordinates wrap: row 23 with dy = 2 reads row 1 of z. A negative
                        // offset therefore appears at the far end, -2 as index 22.
                        sum += static_cast<double>(xp[r * 24 + col]) *
                               zp[((r + dy) % 24) * 24 + (col + dx) % 24];
                    }
                }
            }
            c[dy * 24 + dx] = sum;
        }
    }
    return c;
}

// The textbook Gaussian kernel from the correlation.
std::vector<double> Kernel(const float* x, const float* z)
{
    // The squared norms are taken once for all offsets, because a circular shift reorders z
    // without changing its norm.
    double xx = 0.0, zz = 0.0;
    for (int32_t i = 0; i < FEATURE_SET_FLOATS; ++i) {
        xx += static_cast<double>(x[i]) * x[i];
        zz += static_cast<double>(z[i]) * z[i];
    }
    std::vector<double> k = Correlation(x, z);
    for (double& v : k) {
        // xx + zz - 2v is the squared distance between x and the shifted z. Rounding can push it
        // slightly below zero, which would give a kernel above 1, hence the clamp. For x equal to
        // z at no offset, v = xx, the distance is 0 and the kernel 1.
        v = std::exp(-std::max(0.0, xx + zz - 2.0 * v) / (FEATURE_SET_FLOATS * SIGMA * SIGMA));
    }
    return k;
}

// Collects the host's log so that tests can count messages or require that there are none.
struct LogLines {
    std::vector<std::string> lines;
    // Static so that it fits a plain function pointer; the object arrives through the context
    // pointer given to SetLogCallback. The line is copied into a string, so it need not outlive
    // the call.
    static void Collect(const char* line, void* context)
    {
        static_cast<LogLines*>(context)->lines.push_back(line);
    }
};

// Gives each test its own texture, log and executor. Within one test the executor is shared by the
// Train helper and the direct Execute calls, so the constant tables it has taken carry over from
// call to call.
class CpuExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the executor is created, so that messages from its creation are
        // collected too.
        tkhost::SetLogCallback(&LogLines::Collect, &log);
        executor = tkhost::CpuKelExecutor::Create();
        // A fatal failure here keeps gtest from running the test body, which dereferences the
        // executor without checking it.
        ASSERT_NE(executor, nullptr);
        // The fixed seed gives every test the same scene.
        texture = Texture(7);
    }
    // The callback's context points at the log member, so it is removed before the fixture is
    // destroyed.
    void TearDown() override { tkhost::SetLogCallback(nullptr, nullptr); }

    // Wraps a W x H frame in a parameter block. The caller still has to set the count, the
    // positions and, for detections, the model.
    std::unique_ptr<ExecutorBlock> Block(const std::vector<uint8_t>& frame)
    {
        std::unique_ptr<ExecutorBlock> block(new ExecutorBlock(W, H, frame));
        // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions
        // returning void.
        EXPECT_NE(block->pool, nullptr);
        return block;
    }

    // Features (entry 19) and energy of a train run on one window.
    std::vector<float> Train(const std::vector<uint8_t>& frame, float cx, float cy, float side,
                             float* energy = nullptr)
    {
        // Runs in a block of its own, so a test can call this while its own block is being set up
        // or holds results to compare.
        std::unique_ptr<ExecutorBlock> block = Block(frame);
        block->count = 1;
        block->SetPosition(0, KEL_MODE_TRAIN, cx, cy, side);
        EXPECT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
        const float* f = block->At<float>(19, 0);
        if (energy != nullptr) {
            *energy = *block->At<float>(20, 0);
        }
        // Copied out because the block, and f's claim on its buffers, ends with this function.
        return std::vector<float>(f, f + FEATURE_SET_FLOATS);
    }

    // Made by Create with default arguments; tests that need other thread counts or an executor
    // without tables create their own.
    std::shared_ptr<tkhost::CpuKelExecutor> executor;
    cv::Mat texture;
    LogLines log;
};

TEST_F(CpuExecutorTest, TrainWritesWindowedFeaturesTheirEnergyAndAutoCorrelation)
{
    std::vector<uint8_t> frame = Frame(texture, 0, 0);
    std::unique_ptr<ExecutorBlock> block = Block(frame);
    block->count = 1;
    block->SetPosition(0, KEL_MODE_TRAIN, 160.0f, 120.0f, 96.0f);
    ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);

    // The features are the patch's FHOG planes under the cosine window.
    std::unique_ptr<tkhost::PatchSampler> sampler(new tkhost::PatchSampler());
    std::unique_ptr<tkhost::RgbPatch> patch(new tkhost::RgbPatch());
    std::unique_ptr<tkhost::FhogExtractor> fhog(new tkhost::FhogExtractor());
    // The reference patch uses the crop descriptor (entry 10) and resize ratio (entry 11) that the
    // executor was given, so both paths sample the same window.
    sampler->Sample(tkhost::YuvFrame{frame.data(), W, H, false}, *block->At<KelCropInfo>(10, 0),
                    *block->At<float>(11, 0), patch.get());
    std::vector<float> planes(FEATURE_SET_FLOATS);
    fhog->Extract(*patch, tkhost::DefaultFeatureTable().directions, planes.data());
    KelWindowTable window = tkhost::DefaultWindowTable();
    const float* features = block->At<float>(19, 0);
    double energy = 0.0;
    for (int32_t i = 0; i < FEATURE_SET_FLOATS; ++i) {
        // Exact equality: the executor must form the same single-precision product. One 24 x 24
        // window serves all planes, hence the modulo. ASSERT stops at the first mismatch instead
        // of reporting thousands.
        ASSERT_EQ(features[i], planes[i] * window.weight[i % PLANE_SIZE]) << i;
        energy += static_cast<double>(features[i]) * features[i];
    }
    // Rules out a blank patch, whose all-zero features would satisfy the comparisons around this
    // line without showing anything.
    EXPECT_GT(energy, 1.0);
    // The tolerance is relative because the reference is summed in double while the block stores a
    // float.
    EXPECT_NEAR(*block->At<float>(20, 0), energy, energy * 1e-6);

    // The spectrum is the transform of the kernel auto-correlation: 1 at no
    // offset, symmetric, and the textbook kernel everywhere.
    std::array<float, PLANE_SIZE> k = InverseReal(block->At<Complex>(16, 0));
    std::vector<double> expected = Kernel(features, features);
    for (int32_t i = 0; i < PLANE_SIZE; ++i) {
        ASSERT_NEAR(k[i], expected[i], 2e-5) << "cell " << i;
        // Index of the opposite offset (-row, -column). Cell 25, at (1, 1), mirrors to (23, 23),
        // which is 575; the outer modulo keeps row 0 and column 0 in place, so cell 0 mirrors to
        // itself.
        int32_t mirror = ((24 - i / 24) % 24) * 24 + (24 - i % 24) % 24;
        ASSERT_NEAR(k[i], k[mirror], 2e-5);
    }
    EXPECT_NEAR(k[0], 1.0f, 2e-5);
}

// The scene moves by whole cells (4 pixels: a 96-pixel window): the kernel
// correlation between the model and the new patch peaks at that offset, the
// sign convention the tracker's response relies on.
TEST_F(CpuExecutorTest, DetectionKernelPeaksAtTheMotion)
{
    const float cx = 160.0f, cy = 120.0f, side = 96.0f;
    float modelEnergy = 0.0f;
    // The model comes from the unmoved scene, and every detection below looks at the same window,
    // so the offset of the peak is due to the motion alone.
    std::vector<float> model = Train(Frame(texture, 0, 0), cx, cy, side, &modelEnergy);
    struct Motion {
        int32_t dx, dy;
    };
    // Covers no motion and both directions on each axis; a swapped axis or a reversed sign moves
    // at least one of the peaks.
    for (Motion m : {Motion{0, 0}, Motion{2, 0}, Motion{0, -3}, Motion{-2, 1}, Motion{3, 2}}) {
        std::vector<uint8_t> moved = Frame(texture, 4 * m.dx, 4 * m.dy);
        // Trained just to obtain the moved patch's features for the reference kernel; the
        // detection below extracts its own from the frame.
        std::vector<float> z = Train(moved, cx, cy, side);
        std::unique_ptr<ExecutorBlock> block = Block(moved);
        block->count = 1;
        block->SetPosition(0, KEL_MODE_DETECT, cx, cy, side);
        block->SetModel(0, model.data(), modelEnergy);
        ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
        std::array<float, PLANE_SIZE> k = InverseReal(block->At<Complex>(16, 0));
        std::vector<double> expected = Kernel(model.data(), z.data());
        for (int32_t i = 0; i < PLANE_SIZE; ++i) {
            ASSERT_NEAR(k[i], expected[i], 2e-5) << "cell " << i;
        }
        // Flat index of the largest kernel value; dividing by 24 gives its row and the remainder
        // its column.
        int32_t peak = static_cast<int32_t>(std::max_element(k.begin(), k.end()) - k.begin());
        // Negative motions wrap: dy = -3 is expected in row 21, and dx = -2 in column 22.
        EXPECT_EQ(peak / 24, (m.dy + 24) % 24) << m.dx << ", " << m.dy;
        EXPECT_EQ(peak % 24, (m.dx + 24) % 24) << m.dx << ", " << m.dy;
    }
}

// A batch mixes modes; every position gets its own outputs, positions at
// and beyond the count stay untouched, and mode 3's scales match separate
// single-scale detections.
TEST_F(CpuExecutorTest, BatchPositionsAndScales)
{
    std::vector<uint8_t> frame = Frame(texture, 0, 0);
    float energy = 0.0f;
    // Trained on the window that positions 1 and 2 look at, so one model serves both.
    std::vector<float> model = Train(frame, 100.0f, 90.0f, 80.0f, &energy);
    std::unique_ptr<ExecutorBlock> block = Block(frame);
    const std::vector<uint8_t> untouched(KEL_SPECTRUM_BYTES, 0xA5);
    for (int32_t e : {16, 17, 18}) {
        // Marks six spectra in each scale's entry, the block's full capacity, so that spectra the
        // batch should leave alone can be recognized afterwards.
        memset(block->At<uint8_t>(e, 0), 0xA5, 6 * KEL_SPECTRUM_BYTES);
    }
    block->count = 3;
    block->SetPosition(0, KEL_MODE_TRAIN, 200.0f, 150.0f, 120.0f);
    // Same window and model as position 2, differing only in mode, which allows the scale-1
    // results to be compared byte for byte.
    block->SetPosition(1, KEL_MODE_DETECT_MULTISCALE, 100.0f, 90.0f, 80.0f);
    block->SetModel(1, model.data(), energy);
    block->SetPosition(2, KEL_MODE_DETECT, 100.0f, 90.0f, 80.0f);
    block->SetModel(2, model.data(), energy);
    ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);

    // The same window trained alone has to give identical bytes, so neighbours in the batch do not
    // influence position 0.
    std::vector<float> train = Train(frame, 200.0f, 150.0f, 120.0f);
    EXPECT_EQ(memcmp(block->At<float>(19, 0), train.data(), sizeof(float) * FEATURE_SET_FLOATS), 0);
    // Scale 1 of position 1 is position 2's detection.
    EXPECT_EQ(memcmp(block->At<Complex>(16, KEL_PLANE_CELLS),
                     block->At<Complex>(16, 2 * KEL_PLANE_CELLS), KEL_SPECTRUM_BYTES),
              0);
    for (int32_t s = 1; s < 3; ++s) {
        // Side factors of the two extra scales: the 80-pixel window becomes 74.08 pixels for entry
        // 17 and 86.4 for entry 18. Byte equality requires these to be the factors SetPosition
        // uses for mode 3.
        const float factor = s == 1 ? 0.926f : 1.08f;
        std::unique_ptr<ExecutorBlock> single = Block(frame);
        single->count = 1;
        single->SetPosition(0, KEL_MODE_DETECT, 100.0f, 90.0f, 80.0f * factor);
        single->SetModel(0, model.data(), energy);
        ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &single->params), 0);
        EXPECT_EQ(memcmp(block->At<Complex>(16 + s, KEL_PLANE_CELLS), single->At<Complex>(16, 0),
                         KEL_SPECTRUM_BYTES),
                  0)
            << "scale " << s;
        // The extra scales must also differ from scale 1; otherwise an executor that ignored the
        // scaling could go unnoticed.
        EXPECT_NE(memcmp(block->At<Complex>(16 + s, KEL_PLANE_CELLS),
                         block->At<Complex>(16, KEL_PLANE_CELLS), KEL_SPECTRUM_BYTES),
                  0);
    }
    // Only position 1 asked for other scales; nothing from position 3 on.
    EXPECT_EQ(memcmp(block->At<uint8_t>(17, 0), untouched.data(), KEL_SPECTRUM_BYTES), 0);
    EXPECT_EQ(memcmp(block->At<uint8_t>(18, 2 * KEL_SPECTRUM_BYTES), untouched.data(),
                     KEL_SPECTRUM_BYTES),
              0);
    // Positions 3 to 5 lie within the buffer but beyond the count of 3. With uint8_t the offset
    // into an entry counts bytes, so a position is KEL_SPECTRUM_BYTES wide here and
    // KEL_PLANE_CELLS wide when read as Complex.
    for (int32_t k = 3; k < 6; ++k) {
        EXPECT_EQ(memcmp(block->At<uint8_t>(16, k * KEL_SPECTRUM_BYTES), untouched.data(),
                         KEL_SPECTRUM_BYTES),
                  0)
            << k;
    }
}

// Fills the output entries of a block, every byte the buffers hold.
void FillOutputs(ExecutorBlock& block, uint8_t value)
{
    // Entries 16 to 20 are the outputs: spectra at three scales, features and energies.
    for (int32_t e = 16; e <= 20; ++e) {
        memset(block.At<uint8_t>(e, 0), value, static_cast<size_t>(block.params[e].size));
    }
}

// Joins all output entries over their full size, including positions beyond the count. Two runs
// compare equal only if their unwritten bytes match as well, so FillOutputs has to put down the
// same pattern before each run.
std::vector<uint8_t> Outputs(const ExecutorBlock& block)
{
    std::vector<uint8_t> bytes;
    for (int32_t e = 16; e <= 20; ++e) {
        const uint8_t* p = block.At<uint8_t>(e, 0);
        bytes.insert(bytes.end(), p, p + block.params[e].size);
    }
    return bytes;
}

// The positions of a batch shared out over several threads give exactly the
// bytes of one thread, batch after batch, whether the helpers spin or sleep
// between batches and whether there are more threads than positions.
TEST_F(CpuExecutorTest, ThreadsGiveTheBytesOfOneThread)
{
    std::vector<uint8_t> frame = Frame(texture, 0, 0);
    float energy = 0.0f;
    std::vector<float> model = Train(frame, 100.0f, 90.0f, 80.0f, &energy);
    // One mode per position. The batch of 2 uses the first two, a three-scale detection and a
    // training, so threads get unequal work.
    const int32_t modes[] = {
        KEL_MODE_DETECT_MULTISCALE, KEL_MODE_TRAIN, KEL_MODE_DETECT,
        KEL_MODE_DETECT_MULTISCALE, KEL_MODE_TRAIN, KEL_MODE_DETECT_MULTISCALE};
    // Six positions fill the block; two are fewer than the threads of the 4- and 8-thread pools
    // below.
    for (int32_t count : {6, 2}) {
        std::unique_ptr<ExecutorBlock> block = Block(frame);
        block->count = count;
        for (int32_t k = 0; k < count; ++k) {
            // The windows grow and move with k and overlap; the last is centred at (260, 170) with
            // side 110, still inside the frame.
            block->SetPosition(k, modes[k], 60.0f + 40.0f * k, 70.0f + 20.0f * k,
                               50.0f + 12.0f * k);
            block->SetModel(k, model.data(), energy);
        }
        FillOutputs(*block, 0x5A);
        ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
        // Reference bytes from the fixture's executor, kept as a copy because the threaded runs
        // reuse the same block.
        const std::vector<uint8_t> reference = Outputs(*block);
        const int32_t spin = tkhost::CpuKelExecutor::DEFAULT_SPIN_MICROS;
        // Pairs of thread count and spin time in microseconds. Four threads run with both
        // settings, so the spinning and sleeping waits are compared at equal size.
        const int32_t pools[][2] = {{2, spin}, {4, spin}, {4, 0}, {8, 0}};
        for (const auto& pool : pools) {
            std::shared_ptr<tkhost::CpuKelExecutor> threaded =
                tkhost::CpuKelExecutor::Create(pool[0], pool[1]);
            ASSERT_NE(threaded, nullptr);
            // Repeated on one executor because the helpers have to pick up later batches too, not
            // just the first after creation.
            for (int32_t round = 0; round < 3; ++round) {
                // Without the refill, a round that skipped a position would still pass on the
                // bytes left by the round before.
                FillOutputs(*block, 0x5A);
                ASSERT_EQ(threaded->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
                EXPECT_TRUE(Outputs(*block) == reference)
                    << count << " positions, " << pool[0] << " threads, spin " << pool[1]
                    << ", round " << round;
            }
        }
    }
    // Thread counts the pool cannot have are refused when creating.
    log.lines.clear();
    EXPECT_EQ(tkhost::CpuKelExecutor::Create(0), nullptr);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(CpuExecutorTest, Nv12AndNv21GiveTheSamePatches)
{
    std::unique_ptr<ExecutorBlock> blocks[2];
    // Flag 0 goes with the frame converted with nv12 false and flag 1 with nv12 true; the scene is
    // the same in both.
    for (int32_t flag = 0; flag < 2; ++flag) {
        blocks[flag] = Block(Frame(texture, 0, 0, flag == 1));
        blocks[flag]->flag = flag;
        blocks[flag]->count = 1;
        blocks[flag]->SetPosition(0, KEL_MODE_TRAIN, 150.0f, 100.0f, 100.0f);
        ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &blocks[flag]->params), 0);
    }
    EXPECT_EQ(memcmp(blocks[0]->At<float>(19, 0), blocks[1]->At<float>(19, 0), KEL_FEATURE_BYTES),
              0);
    // A wrong order would swap the chroma and change the colours.
    blocks[0]->flag = 1;
    // Reads the first frame with the other flag. The result has to change, which shows that the
    // equality above is not due to the flag being ignored.
    ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &blocks[0]->params), 0);
    EXPECT_NE(memcmp(blocks[0]->At<float>(19, 0), blocks[1]->At<float>(19, 0), KEL_FEATURE_BYTES),
              0);
}

// The tables are read when refresh says so, and kept: a zeroed table
// buffer does not matter until the host asks for a refresh.
TEST_F(CpuExecutorTest, ConstantTablesAreTakenOnRefresh)
{
    std::unique_ptr<ExecutorBlock> block = Block(Frame(texture, 0, 0));
    block->count = 1;
    block->SetPosition(0, KEL_MODE_TRAIN, 160.0f, 120.0f, 96.0f);
    ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
    // A copy, since the next run writes its features into the same buffer.
    std::vector<float> first(block->At<float>(19, 0), block->At<float>(19, 0) + FEATURE_SET_FLOATS);
    // Zeroes the four constant tables and clears their refresh marks; the executor must go on with
    // what it took in the first call.
    for (int32_t e = 1; e <= 4; ++e) {
        memset(block->At<uint8_t>(e, 0), 0, static_cast<size_t>(block->params[e].size));
        block->params[e].refresh = 0;
    }
    ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
    EXPECT_EQ(memcmp(block->At<float>(19, 0), first.data(), KEL_FEATURE_BYTES), 0);
    // One table marked for refresh is enough: its zeroed content is now read and the call refused.
    block->params[3].refresh = 1;
    EXPECT_NE(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
    // A fresh executor reads the tables on its first call, refresh or not.
    std::shared_ptr<tkhost::CpuKelExecutor> fresh = tkhost::CpuKelExecutor::Create();
    // Cleared again so that the refusal below can come only from the first-call rule.
    block->params[3].refresh = 0;
    EXPECT_NE(fresh->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
    ASSERT_EQ(tkhost::FillKelTables(block->At<uint8_t>(1, 0), tkhost::KEL_TABLE1_BYTES,
                                    block->At<uint8_t>(2, 0), tkhost::KEL_TABLE2_BYTES,
                                    block->At<uint8_t>(3, 0), tkhost::KEL_TABLE3_BYTES,
                                    block->At<uint8_t>(4, 0), tkhost::KEL_TABLE4_BYTES),
              0);
    // Refresh is still 0, yet the refilled tables are read: the refused first call did not count
    // as having taken them.
    EXPECT_EQ(fresh->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
}

// Every refusal: non-zero, a log line, and no output byte changed.
TEST_F(CpuExecutorTest, RefusesBadBlocksWithoutWriting)
{
    std::vector<uint8_t> frame = Frame(texture, 0, 0);
    float energy = 0.0f;
    std::vector<float> model = Train(frame, 160.0f, 120.0f, 96.0f, &energy);
    using Edit = std::function<void(ExecutorBlock&, int32_t & op, bool& nullBlock)>;
    // Shorthand for a position's crop descriptor. It is a local variable, so the cases that use it
    // capture by reference.
    auto crop = [](ExecutorBlock& b, int32_t entry, int32_t position) {
        return b.At<KelCropInfo>(entry, position);
    };
    // The edit may change the block, replace the operation or ask for a null block; what it leaves
    // alone stays valid.
    struct Case {
        const char* name;
        Edit edit;
    };
    // Each edit breaks something the batch below really uses: position 0 trains, 1 detects at
    // three scales, 2 at one. Sizes sit close to the limit where possible: 11 bytes of modes
    // against 3 * 4 = 12, or three spectra less one byte. One scale-2 spectrum is too short
    // because position 1 is the second in that entry. Edits of scale 2 and 3 descriptors and
    // ratios target position 1, the one that reads them.
    const Case cases[] = {
        {"operation 4", [](ExecutorBlock&, int32_t& op, bool&) { op = 4; }},
        {"operation 6", [](ExecutorBlock&, int32_t& op, bool&) { op = 6; }},
        {"no block", [](ExecutorBlock&, int32_t&, bool& n) { n = true; }},
        {"20 entries", [](ExecutorBlock& b, int32_t&, bool&) { b.params.pop_back(); }},
        {"22 entries", [](ExecutorBlock& b, int32_t&, bool&) { b.params.push_back({}); }},
        {"no count", [](ExecutorBlock& b, int32_t&, bool&) { b.params[8].addr = 0; }},
        {"short count", [](ExecutorBlock& b, int32_t&, bool&) { b.params[8].size = 2; }},
        {"no stream flag", [](ExecutorBlock& b, int32_t&, bool&) { b.params[9].addr = 0; }},
        {"negative count", [](ExecutorBlock& b, int32_t&, bool&) { b.count = -1; }},
        {"count above capacity", [](ExecutorBlock& b, int32_t&, bool&) { b.count = 7; }},
        {"huge count", [](ExecutorBlock& b, int32_t&, bool&) { b.count = INT32_MAX; }},
        {"stream flag 2", [](ExecutorBlock& b, int32_t&, bool&) { b.flag = 2; }},
        {"mode 2", [](ExecutorBlock& b, int32_t&, bool&) { *b.At<int32_t>(6, 2) = 2; }},
        {"no modes", [](ExecutorBlock& b, int32_t&, bool&) { b.params[6].addr = 0; }},
        {"short modes", [](ExecutorBlock& b, int32_t&, bool&) { b.params[6].size = 11; }},
        {"short spectra",
         [](ExecutorBlock& b, int32_t&, bool&) { b.params[16].size = 3 * KEL_SPECTRUM_BYTES - 1; }},
        {"negative size",
         [](ExecutorBlock& b, int32_t&, bool&) { b.params[16].size = -KEL_SPECTRUM_BYTES; }},
        {"short scale-2 spectra",
         [](ExecutorBlock& b, int32_t&, bool&) { b.params[17].size = KEL_SPECTRUM_BYTES; }},
        {"no scale-3 spectra", [](ExecutorBlock& b, int32_t&, bool&) { b.params[18].addr = 0; }},
        {"short features", [](ExecutorBlock& b, int32_t&, bool&) { b.params[19].size = 50687; }},
        {"no energies", [](ExecutorBlock& b, int32_t&, bool&) { b.params[20].addr = 0; }},
        {"short model",
         [](ExecutorBlock& b, int32_t&, bool&) { b.params[0].size = 2 * KEL_FEATURE_BYTES; }},
        {"no model energy", [](ExecutorBlock& b, int32_t&, bool&) { b.params[5].addr = 0; }},
        {"short descriptors", [](ExecutorBlock& b, int32_t&, bool&) { b.params[10].size = 100; }},
        {"no scale-2 descriptors",
         [](ExecutorBlock& b, int32_t&, bool&) { b.params[12].addr = 0; }},
        {"short scale-3 ratios", [](ExecutorBlock& b, int32_t&, bool&) { b.params[15].size = 4; }},
        {"no frame", [](ExecutorBlock& b, int32_t&, bool&) { b.params[7].addr = 0; }},
        {"short frame", [](ExecutorBlock& b, int32_t&, bool&) { b.params[7].size -= 1; }},
        {"descriptor of a larger frame",
         [&](ExecutorBlock& b, int32_t&, bool&) { crop(b, 12, 1)->srcHeight = H + 2; }},
        {"odd frame width",
         [&](ExecutorBlock& b, int32_t&, bool&) { crop(b, 10, 0)->srcWidth = W - 1; }},
        {"frame of 2 rows",
         [&](ExecutorBlock& b, int32_t&, bool&) { crop(b, 10, 2)->srcHeight = 2; }},
        {"96-pixel patch",
         [&](ExecutorBlock& b, int32_t&, bool&) { crop(b, 14, 1)->dstWidth = 96; }},
        {"ratio NaN", [](ExecutorBlock& b, int32_t&, bool&) { *b.At<float>(11, 2) = NAN; }},
        {"ratio infinite",
         [](ExecutorBlock& b, int32_t&, bool&) { *b.At<float>(13, 1) = INFINITY; }},
        {"negative ratio", [](ExecutorBlock& b, int32_t&, bool&) { *b.At<float>(15, 1) = -0.5f; }},
        {"tables not filled",
         [](ExecutorBlock& b, int32_t&, bool&) {
             // Clearing the first 256 bytes of entry 3 is enough for the table to be refused.
             memset(b.At<uint8_t>(3, 0), 0, 256);
             b.params[3].refresh = 1;
         }},
        {"short window table",
         [](ExecutorBlock& b, int32_t&, bool&) {
             // 24 x 24 floats take 2304 bytes, so this is one float short.
             b.params[4].size = 2300;
             b.params[4].refresh = 1;
         }},
    };
    const int32_t outputs[] = {16, 17, 18, 19, 20};
    for (const Case& c : cases) {
        // Rebuilt for every case, as an edit can leave the block unusable.
        std::unique_ptr<ExecutorBlock> block = Block(frame);
        block->count = 3;
        block->SetPosition(0, KEL_MODE_TRAIN, 160.0f, 120.0f, 96.0f);
        block->SetPosition(1, KEL_MODE_DETECT_MULTISCALE, 160.0f, 120.0f, 96.0f);
        block->SetPosition(2, KEL_MODE_DETECT, 100.0f, 100.0f, 60.0f);
        block->SetModel(1, model.data(), energy);
        block->SetModel(2, model.data(), energy);
        // The output buffers, whatever the edit does to the block.
        std::vector<std::pair<uint8_t*, size_t>> buffers;
        for (int32_t e : outputs) {
            // The count and the stream flag, entries 8 and 9, have no buffer in the pool, so later
            // entries sit two places lower: entry 16 is buffer 14.
            buffers.emplace_back(block->pool->Buffer(e - 2), block->pool->Size(e - 2));
            memset(buffers.back().first, 0x5A, buffers.back().second);
        }
        // Sized after entry 19, the features. The comparison below reads as many bytes from it as
        // each output buffer holds, so this entry must remain the largest output.
        const std::vector<uint8_t> pattern(buffers[3].second, 0x5A);
        int32_t op = KEL_OP_MULTI_TRACK;
        bool nullBlock = false;
        // A new executor per case has taken no tables yet, so no outcome depends on an earlier
        // case.
        std::shared_ptr<tkhost::CpuKelExecutor> fresh = tkhost::CpuKelExecutor::Create();
        c.edit(*block, op, nullBlock);
        // Cleared after Create, so that a line found below must come from the refusal itself.
        log.lines.clear();
        EXPECT_NE(fresh->Execute(op, nullBlock ? nullptr : &block->params), 0) << c.name;
        EXPECT_FALSE(log.lines.empty()) << c.name;
        for (size_t k = 0; k < buffers.size(); ++k) {
            EXPECT_EQ(memcmp(buffers[k].first, pattern.data(), buffers[k].second), 0)
                << c.name << ": entry " << outputs[k] << " was written";
        }
    }
}

// The accepted edge of the ratio test: a zero-size window inside the frame
// (a zero-size detection) gives a resize ratio of exactly 0, and its patch
// is the one pixel at its place. Served, not refused.
TEST_F(CpuExecutorTest, AcceptsAResizeRatioOfZero)
{
    std::vector<uint8_t> frame = Frame(texture, 0, 0);
    float energy = 0.0f;
    std::vector<float> model = Train(frame, 160.0f, 120.0f, 96.0f, &energy);
    std::unique_ptr<ExecutorBlock> block = Block(frame);
    block->count = 2;
    block->SetPosition(0, KEL_MODE_TRAIN, 160.0f, 120.0f, 0.0f);
    block->SetPosition(1, KEL_MODE_DETECT_MULTISCALE, 160.0f, 120.0f, 0.0f);
    block->SetModel(1, model.data(), energy);
    // Checks the premise first: a side of 0 stays 0 under each scale factor, so the test does
    // reach the ratio it is about.
    for (int32_t s = 0; s < KEL_SCALE_NUM; ++s) {
        ASSERT_EQ(*block->At<float>(KelRatioEntry(s), 1), 0.0f) << "scale " << s;
    }
    ASSERT_EQ(*block->At<float>(KelRatioEntry(0), 0), 0.0f);
    log.lines.clear();
    EXPECT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
    // The message is built only when the check fails, that is when there is a line, so front() is
    // not called on an empty vector.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    // A one-pixel patch has no meaningful energy to compare with, so the test asks just for a
    // value that is neither NaN nor infinite.
    EXPECT_TRUE(std::isfinite(*block->At<float>(20, 0)));
    for (int32_t s = 0; s < KEL_SCALE_NUM; ++s) {
        const Complex* spectrum = block->At<Complex>(KelSpectrumEntry(s), 1);
        for (int32_t i = 0; i < PLANE_SIZE; ++i) {
            ASSERT_TRUE(std::isfinite(spectrum[i].re) && std::isfinite(spectrum[i].im))
                << "scale " << s << ", element " << i;
        }
    }
}

// Each buffer exactly as large as the batch needs, against a guard page:
// a read or write beyond what the contract names faults.
TEST_F(CpuExecutorTest, StaysWithinExactlySizedBuffers)
{
    std::vector<uint8_t> frame = Frame(texture, 0, 0);
    float energy = 0.0f;
    std::vector<float> model = Train(frame, 160.0f, 120.0f, 96.0f, &energy);
    std::unique_ptr<ExecutorBlock> block = Block(frame);
    block->count = 2;
    // Half of 150 is 75, so this window reaches from (-45, -55) to (105, 95), past the top left
    // corner. The training window below runs to (348, 278), past the bottom right of the 320 x 240
    // frame, so sampling at both ends of the frame buffer is exercised.
    block->SetPosition(0, KEL_MODE_DETECT_MULTISCALE, 30.0f, 20.0f, 150.0f);
    block->SetModel(0, model.data(), energy);
    block->SetPosition(1, KEL_MODE_TRAIN, 300.0f, 230.0f, 96.0f);
    const int32_t n = block->count;
    int32_t bytes[KEL_ENTRY_NUM];
    for (int32_t e = 0; e < KEL_ENTRY_NUM; ++e) {
        bytes[e] = static_cast<int32_t>(KelEntryBytes(e, n));
    }
    // The frame's size follows from its dimensions rather than from the number of positions, so it
    // replaces the value computed above.
    bytes[KEL_ENTRY_FRAME] = static_cast<int32_t>(frame.size());
    std::vector<std::unique_ptr<GuardedBuffer>> guarded;
    for (int32_t e = 0; e < 21; ++e) {
        // The count and the stream flag stay where the block keeps them.
        if (e == 8 || e == 9) {
            continue;
        }
        // The vector owns the guarded buffers until after the run. When it grows it moves the
        // pointers, not the buffers, so addresses already stored in the block stay valid.
        guarded.emplace_back(new GuardedBuffer(static_cast<size_t>(bytes[e])));
        // Copied before the entry is redirected, so the inputs prepared above, such as tables,
        // model and descriptors, move along.
        memcpy(guarded.back()->data(), block->At<uint8_t>(e, 0), static_cast<size_t>(bytes[e]));
        block->params[e].addr = reinterpret_cast<uintptr_t>(guarded.back()->data());
        block->params[e].size = bytes[e];
    }
    ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &block->params), 0);
    // Position 1's energy shows that the run extracted real features instead of returning early.
    EXPECT_GT(*block->At<float>(20, 1), 1.0f);
}

// Host buffers at odd addresses give the same results as aligned ones.
TEST_F(CpuExecutorTest, AcceptsBuffersAtAnyAlignment)
{
    std::vector<uint8_t> frame = Frame(texture, 0, 0);
    float energy = 0.0f;
    std::vector<float> model = Train(frame, 160.0f, 120.0f, 96.0f, &energy);
    std::unique_ptr<ExecutorBlock> aligned = Block(frame);
    std::unique_ptr<ExecutorBlock> odd = Block(frame);
    // Both blocks get identical content, leaving the buffer addresses as the one difference
    // between the runs.
    for (ExecutorBlock* b : {aligned.get(), odd.get()}) {
        b->count = 2;
        b->SetPosition(0, KEL_MODE_DETECT, 150.0f, 110.0f, 96.0f);
        b->SetModel(0, model.data(), energy);
        b->SetPosition(1, KEL_MODE_TRAIN, 150.0f, 110.0f, 96.0f);
    }
    // Entries 0, 16, 19 and 20 one byte past their buffers' starts.
    std::vector<std::vector<uint8_t>> shifted;
    // The model features as input, and the scale-1 spectra, features and energies as outputs.
    for (int32_t e : {0, 16, 19, 20}) {
        const int32_t size = odd->params[e].size;
        // One spare byte leaves room for the shift. Growth of the outer vector moves the inner
        // ones without relocating their storage, so the addresses handed to the block hold.
        shifted.emplace_back(static_cast<size_t>(size) + 1);
        memcpy(shifted.back().data() + 1, odd->At<uint8_t>(e, 0), static_cast<size_t>(size));
        odd->params[e].addr = reinterpret_cast<uintptr_t>(shifted.back().data() + 1);
    }
    ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &aligned->params), 0);
    ASSERT_EQ(executor->Execute(KEL_OP_MULTI_TRACK, &odd->params), 0);
    // Compares two spectra, one for the detection and one for the training.
    EXPECT_EQ(memcmp(aligned->At<uint8_t>(16, 0), odd->At<uint8_t>(16, 0), 2 * KEL_SPECTRUM_BYTES),
              0);
    // Starts at position 1, the one that trains and so writes features.
    EXPECT_EQ(memcmp(aligned->At<uint8_t>(19, KEL_FEATURE_BYTES),
                     odd->At<uint8_t>(19, KEL_FEATURE_BYTES), KEL_FEATURE_BYTES),
              0);
    // Bytes 4 to 7 are position 1's energy. Comparing them as bytes avoids reading a float through
    // a misaligned pointer.
    EXPECT_EQ(memcmp(aligned->At<uint8_t>(20, 4), odd->At<uint8_t>(20, 4), 4), 0);
}

}  // namespace
}  // namespace tkhosttest

#endif  // MULTITRACK_HAVE_HOST
