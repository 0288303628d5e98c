/*
 * Builds a synthetic test clip by blending oval cut-outs of cat photographs into a panning street
 * picture. WriteSample drives it: it checks the options, finds and loads the pictures, then
 * renders frame by frame, hands each frame's truth boxes to Detect and collects both as CSV text.
 * Load has to come before Render and Detect, since they read the options, background and pets it
 * stores. Picture and boxes come from the same placement, and a frame depends on its index and the
 * loaded state alone, so frames can be rendered in any order. Outputs are written under temporary
 * names and committed together at the end.
 */
#include "tools/sample_clip.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tools/cutout.h"
#include "tools/data_files.h"
#include "tools/output_files.h"
#include "tools/stable_random.h"
#include "tools/stop_signal.h"

namespace tktools {
namespace {

constexpr double PI = 3.14159265358979323846;
// This number follows from the order of the recipes in Load: the kitten's two parts take 1 and 2,
// so the next pet gets 3. A pet or part added before it shifts the id, and the detection gap in
// Detect would then hit another object.
constexpr int32_t CHELSEA_ID = 3;

using Random = StableRandom;

// The path points into the caller's SamplePhotos, so a recipe is usable while that object lives.
struct PetRecipe {
    const std::string* path;
    cv::Rect cut;        // part of the photograph taken
    cv::Point2d centre;  // ellipse of the cut-out, in cut pixels
    cv::Point2d axes;
    std::vector<SampleRenderer::Part> parts;
};

// Reads a photograph. libpng warns on stderr about the colour profile of one
// packaged PNG; the warning says nothing about our use, so it is kept off the
// terminal. A file that cannot be read is still reported by the caller.
cv::Mat ReadPhoto(const std::string& path)
{
    // Text still buffered for stderr goes out before the descriptor is swapped, or it would end in
    // /dev/null.
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The redirection needs both descriptors: without the saved copy stderr could not be restored.
    // If either is lacking, the photograph is read with stderr left as it is.
    if (saved >= 0 && null >= 0) {
        dup2(null, STDERR_FILENO);
    }
    cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
    if (saved >= 0 && null >= 0) {
        // Restoring comes before the two closes, because the saved copy is the one remaining way
        // back to the original stderr.
        dup2(saved, STDERR_FILENO);
    }
    if (null >= 0) {
        close(null);
    }
    if (saved >= 0) {
        close(saved);
    }
    return photo;
}

bool LoadPet(const PetRecipe& recipe, int32_t firstId, SampleRenderer::Pet* pet, std::string* error)
{
    cv::Mat photo = ReadPhoto(*recipe.path);
    if (photo.empty()) {
        *error = *recipe.path + ": cannot read the photograph";
        return false;
    }
    // Intersecting with the picture leaves the cut unchanged when it fits entirely. The second
    // recipe, 400 x 300 at (30, 0), therefore needs a photograph of at least 430 x 300. A smaller
    // one is refused, because the ellipse and part boxes are fixed in cut pixels.
    cv::Rect cut = recipe.cut & cv::Rect(0, 0, photo.cols, photo.rows);
    if (cut != recipe.cut) {
        *error = *recipe.path + ": the photograph is smaller than expected (" +
                 std::to_string(photo.cols) + " x " + std::to_string(photo.rows) + ")";
        return false;
    }
    // The clone gives the pet its own pixels; a plain sub-matrix would keep the whole photograph
    // in memory.
    pet->bgr = photo(cut).clone();
    pet->alpha = tktools::EllipseAlpha(cut.size(), recipe.centre, recipe.axes);
    pet->visible = tktools::VisibleEllipse(cut.size(), recipe.centre, recipe.axes);
    pet->parts = recipe.parts;
    pet->firstId = firstId;
    return true;
}

// Blends a pet into the frame with its alpha as weight. With weight 0.25, a pet value of 200 over
// a background of 100 gives 50 + 75 = 125.
void Paste(const SampleRenderer::Pet& pet, cv::Point topLeft, double scale, cv::Mat* frame)
{
    cv::Size size(static_cast<int>(std::lround(pet.bgr.cols * scale)),
                  static_cast<int>(std::lround(pet.bgr.rows * scale)));
    // A very small scale can round a side to 0, which cv::resize does not accept.
    if (size.width <= 0 || size.height <= 0) {
        return;
    }
    cv::Mat bgr;
    cv::Mat alpha;
    cv::resize(pet.bgr, bgr, size, 0, 0, cv::INTER_AREA);
    cv::resize(pet.alpha, alpha, size, 0, 0, cv::INTER_AREA);
    // Just the overlap with the frame is visited, and subtracting topLeft leads back to the
    // cut-out's own pixels. With topLeft.x at -19, frame column 0 reads cut-out column 19. A pet
    // wholly outside gives an empty target and the loops do nothing.
    cv::Rect target = cv::Rect(topLeft, size) & cv::Rect(0, 0, frame->cols, frame->rows);
    for (int y = target.y; y < target.y + target.height; ++y) {
        cv::Vec3b* out = frame->ptr<cv::Vec3b>(y);
        const cv::Vec3b* in = bgr.ptr<cv::Vec3b>(y - topLeft.y);
        const float* a = alpha.ptr<float>(y - topLeft.y);
        for (int x = target.x; x < target.x + target.width; ++x) {
            float w = a[x - topLeft.x];
            for (int c = 0; c < 3; ++c) {
                float v = w * in[x - topLeft.x][c] + (1.0f - w) * out[x][c];
                // The cast truncates, so adding 0.5 rounds to the nearest value; the clamp brings
                // 255.5 back to 255.
                out[x][c] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
            }
        }
    }
}

// Rounds the edges and takes the size as their difference, so boxes that share an edge still share
// it after scaling. At scale 0.36, a top of 10 and height of 380 give edges 4 and 140, thus a
// height of 136, where rounding 136.8 by itself would give 137.
TKRect Scaled(const cv::Rect2d& box, cv::Point topLeft, double scale)
{
    int32_t left = topLeft.x + static_cast<int32_t>(std::lround(box.x * scale));
    int32_t top = topLeft.y + static_cast<int32_t>(std::lround(box.y * scale));
    int32_t right = topLeft.x + static_cast<int32_t>(std::lround((box.x + box.width) * scale));
    int32_t bottom = topLeft.y + static_cast<int32_t>(std::lround((box.y + box.height) * scale));
    return {left, top, right - left, bottom - top};
}

// The part of a box inside the frame; empty when less than a third of it is.
bool ClipToFrame(TKRect* rect, int32_t width, int32_t height)
{
    int32_t left = std::max(rect->left, 0);
    int32_t top = std::max(rect->top, 0);
    int32_t right = std::min(rect->left + rect->width, width);
    int32_t bottom = std::min(rect->top + rect->height, height);
    // This also catches a box with no overlap, whose differences are zero or negative. Without it,
    // two negative differences would multiply to a positive area below.
    if (right - left < 8 || bottom - top < 8) {
        return false;
    }
    int64_t inside = static_cast<int64_t>(right - left) * (bottom - top);
    int64_t whole = static_cast<int64_t>(rect->width) * rect->height;
    // Exactly a third is still kept. A 90 x 100 box at left -60 has 3000 of 9000 pixels inside and
    // stays; at left -61 it has 2900 and is dropped. On false the rectangle is left as it was.
    if (3 * inside < whole) {
        return false;
    }
    *rect = {left, top, right - left, bottom - top};
    return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string* error)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    out << text;
    // Closing before the test flushes the buffer, so a write that fails at this late point, as on
    // a full disk, still shows in the stream state.
    out.close();
    if (!out) {
        *error = path + ": cannot write the file";
        return false;
    }
    return true;
}

}  // namespace

bool FindSamplePhotos(SamplePhotos* photos, std::string* error)
{
    photos->kitten =
        FindPackageFile("python3-pyglet", "/kitten.jpg",
                        {"/usr/share/doc/python3-pyglet/examples/programming_guide/kitten.jpg"});
    photos->chelsea = FindPackageFile("python3-skimage", "/skimage/data/chelsea.png",
                                      {"/usr/lib/python3/dist-packages/skimage/data/chelsea.png"});
    photos->portrait =
        FindPackageFile("puzzle-jigsaw", "/cat-animal-cat-portrait-mackerel.jpg",
                        {"/usr/share/puzzle-jigsaw/samples/cat-animal-cat-portrait-mackerel.jpg"});
    // A street without pets; opencv-doc's is preferred, scikit-image's
    // motorcycle photograph stands in when opencv-doc is not installed.
    photos->background = FindPackageFile("opencv-doc", "/examples/data/leuvenA.jpg",
                                         {"/usr/share/doc/opencv-doc/examples/data/leuvenA.jpg"});
    photos->backgroundSource = "opencv-doc, Apache-2.0 AND BSD-3-Clause";
    // Path and source text have to change together, because WriteSample prints both side by side
    // in SOURCES.txt.
    if (photos->background.empty()) {
        photos->background =
            FindPackageFile("python3-skimage", "/skimage/data/motorcycle_left.png",
                            {"/usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png"});
        photos->backgroundSource = "python3-skimage, BSD-3-Clause";
    }
    struct Need {
        const std::string& path;
        const char* what;
    } needs[] = {
        {photos->kitten, "kitten.jpg (package python3-pyglet)"},
        {photos->chelsea, "chelsea.png (package python3-skimage)"},
        {photos->portrait, "the cat portrait (package puzzle-jigsaw)"},
        {photos->background, "a background photograph (package opencv-doc or python3-skimage)"}};
    // An empty path counts as not found. The first one in table order ends the search, so the
    // message names a single package even if several are lacking.
    for (const Need& need : needs) {
        if (need.path.empty()) {
            *error = std::string("cannot find ") + need.what + "; install the package";
            return false;
        }
    }
    return true;
}

bool SampleRenderer::Load(const SamplePhotos& photos, const SampleOptions& options,
                          std::string* error)
{
    mOptions = options;
    cv::Mat background = ReadPhoto(photos.background);
    if (background.empty()) {
        *error = photos.background + ": cannot read the photograph";
        return false;
    }
    // Cover a window 12 % larger than the frame, so the camera can pan.
    double cover =
        std::max(1.12 * options.width / background.cols, 1.12 * options.height / background.rows);
    // The larger of the two ratios fills both axes. A 1000 x 500 background for a 640 x 480 frame
    // gets max(0.7168, 1.0752) and becomes 1075 x 537, which leaves 435 columns and 57 rows to pan
    // over. The inner max keeps the result from falling below the frame size, which Render's
    // window relies on.
    cv::resize(background, mBackground,
               cv::Size(std::max(options.width, static_cast<int>(background.cols * cover)),
                        std::max(options.height, static_cast<int>(background.rows * cover))),
               0, 0, cv::INTER_AREA);
    // Cut-outs, in the pixels of each photograph: the kitten with its chest
    // (a body with a head inside), and two faces.
    const std::vector<PetRecipe> recipes = {
        {&photos.kitten,
         cv::Rect(0, 40, 512, 472),
         {256, 236},
         {260, 240},
         {{2, cv::Rect2d()}, {22, cv::Rect2d(50, 10, 420, 380)}}},
        {&photos.chelsea, cv::Rect(30, 0, 400, 300), {200, 150}, {192, 162}, {{22, cv::Rect2d()}}},
        {&photos.portrait,
         cv::Rect(170, 0, 680, 648),
         {340, 330},
         {330, 340},
         {{22, cv::Rect2d()}}},
    };
    // Starting from an empty list and id 1 lets the renderer be loaded again with other options.
    mPets.clear();
    int32_t nextId = 1;
    for (const PetRecipe& recipe : recipes) {
        Pet pet;
        if (!LoadPet(recipe, nextId, &pet, error)) {
            return false;
        }
        // Each part uses one id, so the pets start at 1, 3 and 4.
        nextId += static_cast<int32_t>(recipe.parts.size());
        mPets.push_back(std::move(pet));
    }
    return true;
}

// Positions are fractions of the frame, and sizes are relative to a height of 480, so the scene
// keeps its layout at other frame heights. The pet number is the index in mPets, which makes the
// cases depend on the recipe order in Load.
void SampleRenderer::Place(int32_t pet, int32_t index, cv::Point* topLeft, double* scale) const
{
    // The time runs from 0 on the first frame to 1 on the last. A clip of one frame stays at 0
    // instead of dividing by zero.
    const double t = mOptions.frames > 1 ? static_cast<double>(index) / (mOptions.frames - 1) : 0;
    const double w = mOptions.width;
    const double h = mOptions.height;
    const double k = h / 480.0;
    double x = 0;
    double y = 0;
    switch (pet) {
        case 0:  // the kitten walks right, bobbing
            *scale = 0.36 * k;
            x = w * (0.02 + 0.55 * t);
            y = h * (0.30 + 0.04 * std::sin(2 * PI * 1.5 * t));
            break;
        // At 640 x 480 the scale grows from 0.30 to 0.42, so the 400 x 300 cut-out goes from 120 x
        // 90 to 168 x 126 while its left edge moves from 480 to 128.
        case 1:  // the tabby comes closer while it walks left, in front
            *scale = (0.30 + 0.12 * t) * k;
            x = w * (0.75 - 0.55 * t);
            y = h * (0.60 - 0.05 * t);
            break;
        // At 640 x 480 the cut-out is 109 pixels wide and its left edge ends at -19, so 19 of its
        // columns are outside on the last frame.
        default:  // the portrait drifts to the left edge and partly out
            *scale = 0.16 * k;
            x = w * (0.55 - 0.58 * t);
            y = h * (0.03 + 0.08 * t);
            break;
    }
    *topLeft = cv::Point(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

// The background window is cloned before the pets are pasted, since drawing into a view would mark
// mBackground for later frames. Pets are placed in frame coordinates, so the camera pan does not
// move them.
void SampleRenderer::Render(int32_t index, cv::Mat* frame, std::vector<GroundTruthBox>* truth) const
{
    const double t = mOptions.frames > 1 ? static_cast<double>(index) / (mOptions.frames - 1) : 0;
    int panX = static_cast<int>(std::lround((mBackground.cols - mOptions.width) * t));
    // The factor stays between 0.1 and 0.9, so the window cannot leave the background vertically;
    // horizontally the pan uses the full slack from 0 to its end.
    int panY = static_cast<int>(
        std::lround((mBackground.rows - mOptions.height) * (0.5 + 0.4 * std::sin(2 * PI * t))));
    *frame = mBackground(cv::Rect(panX, panY, mOptions.width, mOptions.height)).clone();
    truth->clear();
    // Later pets are pasted over earlier ones. A truth box is not reduced where another pet covers
    // it.
    for (int32_t p = 0; p < static_cast<int32_t>(mPets.size()); ++p) {
        const Pet& pet = mPets[p];
        cv::Point topLeft;
        double scale = 1;
        Place(p, index, &topLeft, &scale);
        Paste(pet, topLeft, scale, frame);
        for (size_t i = 0; i < pet.parts.size(); ++i) {
            const Part& part = pet.parts[i];
            GroundTruthBox box;
            box.frame = index;
            // The id comes from the part's position, not from the number of boxes kept, so it
            // stays the same when another part is clipped away.
            box.objectId = pet.firstId + static_cast<int32_t>(i);
            box.label = part.label;
            box.rect = Scaled(part.box.area() > 0 ? part.box : pet.visible, topLeft, scale);
            if (ClipToFrame(&box.rect, mOptions.width, mOptions.height)) {
                truth->push_back(box);
            }
        }
    }
}

// Each box gets its own random stream from seed, frame and object id. Its misses and jitter
// therefore do not depend on the other boxes or on which frames were asked for before.
std::vector<Detection> SampleRenderer::Detect(int32_t index,
                                              const std::vector<GroundTruthBox>& truth) const
{
    std::vector<Detection> detections;
    if (index % mOptions.detectEvery != 0) {
        return detections;
    }
    // For 150 frames the gap covers frames 67 to 92. With a detector run on each third frame,
    // object 3 can be reported at 66 and then not before 93.
    const int32_t gapBegin = mOptions.frames * 45 / 100;
    const int32_t gapEnd = mOptions.frames * 62 / 100;
    for (const GroundTruthBox& box : truth) {
        Random random(mOptions.seed, static_cast<uint64_t>(index), box.objectId);
        // The order of the draws is part of the result: a draw added or moved here changes the
        // values after it and so the generated detections.
        bool missed = random.Next() < 0.12;
        // The tabby goes unseen for a while: the tracker alone must keep it.
        bool inGap = box.objectId == CHELSEA_ID && index >= gapBegin && index < gapEnd;
        if (missed || inGap) {
            continue;
        }
        // The centre moves by up to 5 % of the box and the size by up to 6 %. A box at left 100
        // with width 200 gets a centre between 190 and 210 and a width between 188 and 212.
        double cx = box.rect.left + box.rect.width * (0.5 + random.Range(-0.05, 0.05));
        double cy = box.rect.top + box.rect.height * (0.5 + random.Range(-0.05, 0.05));
        double sx = box.rect.width * (1.0 + random.Range(-0.06, 0.06));
        double sy = box.rect.height * (1.0 + random.Range(-0.06, 0.06));
        Detection d;
        d.frame = index;
        d.label = box.label;
        d.rect = {static_cast<int32_t>(std::lround(cx - sx / 2)),
                  static_cast<int32_t>(std::lround(cy - sy / 2)),
                  static_cast<int32_t>(std::lround(sx)), static_cast<int32_t>(std::lround(sy))};
        d.score = static_cast<float>(std::round(random.Range(0.55, 0.95) * 100) / 100);
        d.hasScore = true;
        // The jitter can push a box over the frame edge, so it is clipped again by the same rule
        // as the truth.
        if (ClipToFrame(&d.rect, mOptions.width, mOptions.height)) {
            detections.push_back(d);
        }
    }
    // Now and then a false head somewhere in the street.
    Random random(mOptions.seed, static_cast<uint64_t>(index), 999);
    // The key 999 lies outside the object ids, which gives the false head a stream of its own.
    if (random.Next() < 0.05) {
        int32_t side = static_cast<int32_t>(random.Range(36, 64) * mOptions.height / 480.0);
        Detection d;
        d.frame = index;
        d.label = TK_LABEL_CAT_HEAD;
        // The ranges end at the frame size less the side, so the square needs no clipping. A
        // braced list evaluates its draws left to right, which fixes that left is drawn before
        // top.
        d.rect = {static_cast<int32_t>(random.Range(0, mOptions.width - side)),
                  static_cast<int32_t>(random.Range(0, mOptions.height - side)), side, side};
        d.score = static_cast<float>(std::round(random.Range(0.3, 0.6) * 100) / 100);
        d.hasScore = true;
        detections.push_back(d);
    }
    return detections;
}

bool CheckSampleOptions(const SampleOptions& options, std::string* error)
{
    if (options.width < 160 || options.height < 120 || options.width % 2 != 0 ||
        options.height % 2 != 0) {
        *error = "the sample frame size must be even and at least 160 x 120";
        return false;
    }
    // The negated comparison also refuses a NaN frame rate, which a test for fps <= 0 would let
    // through.
    if (options.frames < 1 || !(options.fps > 0)) {
        *error = "the sample needs at least one frame and a frame rate above 0";
        return false;
    }
    if (options.detectEvery < 1) {
        *error = "--detect-every must be 1 or more, found " + std::to_string(options.detectEvery);
        return false;
    }
    return true;
}

// The returns before the end skip Commit, so a failure or a stop request does not put a partial
// sample in place.
bool WriteSample(const SampleOptions& options, std::string* error)
{
    if (!CheckSampleOptions(options, error)) {
        return false;
    }
    SamplePhotos photos;
    SampleRenderer renderer;
    if (!FindSamplePhotos(&photos, error) || !renderer.Load(photos, options, error)) {
        return false;
    }
    OutputFiles outputs(options.folder);
    if (!outputs.Prepare(error)) {
        return false;
    }
    std::string clipPath = outputs.Temporary("clip.avi");
    // Naming OpenCV's built-in Motion JPEG writer keeps the choice of encoder from depending on
    // the video backends a machine has.
    cv::VideoWriter writer(
        clipPath, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), options.fps,
        cv::Size(options.width, options.height), {cv::VIDEOWRITER_PROP_QUALITY, 95});
    if (!writer.isOpened()) {
        *error = outputs.Final("clip.avi") + ": cannot write the video";
        return false;
    }
    std::string truthText = "frame,object_id,label,left,top,width,height\n";
    std::string detectionText = "frame,label,left,top,width,height,score\n";
    cv::Mat frame;
    std::vector<GroundTruthBox> truth;
    // Seven 32-bit numbers of at most 11 characters, six commas and a newline make 84 characters,
    // so a truth row fits.
    char line[128];
    for (int32_t i = 0; i < options.frames; ++i) {
        if (StopRequested()) {
            *error = std::string(StopReason()) + " at frame " + std::to_string(i) +
                     "; no output was written";
            return false;
        }
        renderer.Render(i, &frame, &truth);
        writer.write(frame);
        for (const GroundTruthBox& box : truth) {
            std::snprintf(line, sizeof(line), "%d,%d,%d,%d,%d,%d,%d\n", box.frame, box.objectId,
                          box.label, box.rect.left, box.rect.top, box.rect.width, box.rect.height);
            truthText += line;
        }
        for (const Detection& d : renderer.Detect(i, truth)) {
            std::snprintf(line, sizeof(line), "%d,%d,%d,%d,%d,%d,%.2f\n", d.frame, d.label,
                          d.rect.left, d.rect.top, d.rect.width, d.rect.height,
                          static_cast<double>(d.score));
            detectionText += line;
        }
    }
    // The release finishes the AVI file and has to come before Commit, which would otherwise
    // handle an incomplete clip.
    writer.release();
    // The labels and object numbers in this text are written by hand and have to follow the
    // recipes in Load.
    std::string sources =
        "Sample clip made by `multitrack sample` from photographs that Debian packages ship:\n"
        "  background: " +
        photos.background + " (" + photos.backgroundSource +
        ")\n"
        "  kitten, body (label 2) and head (label 22), objects 1 and 2: " +
        photos.kitten +
        " (python3-pyglet, BSD-3-Clause)\n"
        "  tabby head (label 22), object 3: " +
        photos.chelsea +
        " (python3-skimage, BSD-3-Clause)\n"
        "  portrait head (label 22), object 4: " +
        photos.portrait +
        " (puzzle-jigsaw, CC0)\n"
        "groundtruth.csv holds the exact pasted boxes; detections.csv a simulated detector\n"
        "(every " +
        std::to_string(options.detectEvery) +
        " frames, jittered boxes, misses, a gap for object 3, a few false heads).\n";
    // The chain stops at the first failed write, so the error keeps that file's message.
    if (!WriteText(outputs.Temporary("groundtruth.csv"), truthText, error) ||
        !WriteText(outputs.Temporary("detections.csv"), detectionText, error) ||
        !WriteText(outputs.Temporary("hoststate.csv"),
                   "frame,streamType,zoomRatio,isZoomIn,motion0,motion1\n0,0,1.0,0,0,0\n", error) ||
        !WriteText(outputs.Temporary("SOURCES.txt"), sources, error)) {
        return false;
    }
    return outputs.Commit(error);
}

// Tests for presence, not content. SOURCES.txt is not required, so a folder without it still
// counts as complete.
bool SampleComplete(const std::string& folder)
{
    for (const char* name : {"clip.avi", "detections.csv", "groundtruth.csv", "hoststate.csv"}) {
        if (!FileExists(folder + "/" + name)) {
            return false;
        }
    }
    return true;
}

}  // namespace tktools
