/*
 * Builds synthetic test clips by pasting cut-out pets along scripted paths over a street
 * photograph, and derives the ground truth and simulated detections from the same drawing.
 * LoadClipPhotos fills the photographs, ClipRenderer::Load binds them to one script, Render draws
 * a frame with its truth, and Detect disturbs that truth into detector output. An owner map beside
 * the picture records which object holds each pixel, and visibility is counted from it. Random
 * draws are seeded from the clip name and frame index, so a frame does not depend on which frames
 * were made before it.
 */
#include "tools/eval/eval_clips.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "multitracking/tk_labels.h"
#include "tools/cutout.h"
#include "tools/data_files.h"
#include "tools/stable_random.h"

namespace tkeval {
namespace {

// Smallest visible share of a pet that still gets a truth row.
constexpr double TRUTH_VISIBLE = 0.25;
// Higher than TRUTH_VISIBLE, so a pet between a quarter and half visible has a truth row but no
// detection.
constexpr double DETECT_VISIBLE = 0.5;
constexpr double MISS_RATE = 0.08;
constexpr double FALSE_BOX_RATE = 0.02;
// With a period of 25, the GAPS schedule detects on frames 0 to 4, is silent on 5 to 24, and
// starts again at 25.
constexpr int32_t GAP_ON = 5;
constexpr int32_t GAP_PERIOD = 25;
// Owner values share one byte with the object indexes, so these two must stay above every index;
// Load enforces that.
constexpr uint8_t OCCLUDER_OWNER = 255;
constexpr uint8_t BACKGROUND_OWNER = 254;

using tktools::Mix;
using Random = tktools::StableRandom;

// The hash seeds all randomness of a clip, so renaming a clip changes its noise and detections. It
// is spelled out because std::hash does not promise equal values across libraries. The unsigned
// char keeps bytes above 127 from being sign-extended.
uint64_t HashName(const std::string& name)
{
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// `cut` is in photograph pixels, while `centre` and `axes` count from the cut's corner. For
// "chelsea" the cut starts at x 30, so centre x 200 is x 230 in the photograph.
struct CutoutRecipe {
    const char* name;
    int photo;  // index into the photo list below
    int32_t label;
    cv::Rect cut;
    cv::Point2d centre;  // of the ellipse, in cut pixels
    cv::Point2d axes;
};

struct PhotoSource {
    const char* package;
    const char* suffix;
    const char* knownPath;
};

// CUTOUTS refers to these entries by position, so reordering them or inserting one in the middle
// means renumbering the recipes.
const PhotoSource PHOTOS[] = {
    {"python3-pyglet", "/programming_guide/kitten.jpg",
     "/usr/share/doc/python3-pyglet/examples/programming_guide/kitten.jpg"},
    {"python3-skimage", "/skimage/data/chelsea.png",
     "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"},
    {"puzzle-jigsaw", "/cat-animal-cat-portrait-mackerel.jpg",
     "/usr/share/puzzle-jigsaw/samples/cat-animal-cat-portrait-mackerel.jpg"},
    {"libdlib19.1", "/examples/faces/dogs.jpg",
     "/usr/share/doc/libdlib19.1/examples/faces/dogs.jpg"},
};

// Cut-outs in the pixels of each photograph: three cat faces, two dogs with
// their chests (bodies) and two dog faces from dlib's four-dog photograph.
const CutoutRecipe CUTOUTS[] = {
    {"kitten", 0, 22, {0, 0, 512, 512}, {260, 270}, {225, 230}},
    {"chelsea", 1, 22, {30, 0, 400, 300}, {200, 150}, {195, 155}},
    {"mackerel", 2, 22, {170, 0, 680, 648}, {340, 330}, {330, 330}},
    {"dog_grey", 3, 3, {0, 0, 455, 450}, {228, 230}, {215, 215}},
    {"dog_frisbee", 3, 3, {462, 0, 438, 450}, {215, 225}, {205, 215}},
    {"dog_red_face", 3, 23, {80, 480, 330, 340}, {165, 175}, {150, 160}},
    {"dog_fox_face", 3, 23, {470, 470, 390, 400}, {195, 200}, {180, 190}},
};

bool LoadCutout(const CutoutRecipe& recipe, const cv::Mat& photo, PetCutout* pet,
                std::string* error)
{
    // Intersecting with the photograph changes the rectangle only if it sticks out, so the
    // comparison below refuses a photograph that cannot hold the whole cut.
    cv::Rect cut = recipe.cut & cv::Rect(0, 0, photo.cols, photo.rows);
    if (cut != recipe.cut) {
        *error = std::string("the photograph of '") + recipe.name + "' is smaller than expected";
        return false;
    }
    pet->name = recipe.name;
    pet->label = recipe.label;
    // The clone holds only the cut, so the full photograph can be freed after loading.
    pet->bgr = photo(cut).clone();
    pet->alpha = tktools::EllipseAlpha(cut.size(), recipe.centre, recipe.axes);
    pet->extent = tktools::VisibleEllipse(cut.size(), recipe.centre, recipe.axes);
    return true;
}

// A frame-sized rectangle rounded outwards to whole pixels and clipped.
cv::Rect FrameRoi(double x, double y, double w, double h, const cv::Size& frame)
{
    // Floor and ceil keep partly covered border pixels. With x -3.2 and w 10.5 the span is -4 to
    // 8, clipped to 0 to 8. The result is empty when the rectangle lies outside the frame.
    int left = static_cast<int>(std::floor(x));
    int top = static_cast<int>(std::floor(y));
    int right = static_cast<int>(std::ceil(x + w));
    int bottom = static_cast<int>(std::ceil(y + h));
    return cv::Rect(left, top, right - left, bottom - top) & cv::Rect(cv::Point(0, 0), frame);
}

Box RoundBox(double x, double y, double w, double h)
{
    // Both edges are rounded and the size is their difference, so the right edge stays true. With
    // x 10.4 and w 5.3 the edges are 10 and 16, giving width 6, where rounding the width alone
    // would give 5.
    double left = std::round(x);
    double top = std::round(y);
    return {left, top, std::round(x + w) - left, std::round(y + h) - top};
}

// The part of a box inside the frame.
Box ClipBox(const Box& box, int32_t width, int32_t height)
{
    double left = std::max(box.x, 0.0);
    double top = std::max(box.y, 0.0);
    double right = std::min(box.Right(), static_cast<double>(width));
    double bottom = std::min(box.Bottom(), static_cast<double>(height));
    // A box wholly outside would get a negative size here; it becomes zero, which the minimum-size
    // checks in Render and Detect then reject.
    return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

double Interpolate(double a, double b, double t)
{
    return a + (b - a) * t;
}

// The warped cut-out over the canvas by its alpha; where it covers at least
// half, the pixel belongs to `object`.
void Blend(const cv::Mat& bgr, const cv::Mat& alpha, const cv::Rect& roi, uint8_t object,
           cv::Mat* canvas, cv::Mat* owner)
{
    // `bgr` and `alpha` have the size of `roi`, while the canvas and owner map have the size of
    // the frame, hence the offsets. With alpha 0.25, a cut-out value of 200 over 100 gives 125.
    for (int y = 0; y < roi.height; ++y) {
        cv::Vec3f* out = canvas->ptr<cv::Vec3f>(roi.y + y);
        uint8_t* own = owner->ptr<uint8_t>(roi.y + y);
        const cv::Vec3b* in = bgr.ptr<cv::Vec3b>(y);
        const float* a = alpha.ptr<float>(y);
        for (int x = 0; x < roi.width; ++x) {
            float w = a[x];
            cv::Vec3f& o = out[roi.x + x];
            for (int c = 0; c < 3; ++c) {
                o[c] = w * in[x][c] + (1.0f - w) * o[c];
            }
            // Half coverage is also the threshold for the pixel count in Load, so the two counts
            // can be divided. Overwriting the owner takes the pixel away from any pet drawn
            // earlier.
            if (w >= 0.5f) {
                own[roi.x + x] = object;
            }
        }
    }
}

}  // namespace

const char* ScheduleName(DetectorSchedule schedule)
{
    switch (schedule) {
        case DetectorSchedule::EVERY_FRAME:
            return "every";
        case DetectorSchedule::EVERY_THIRD:
            return "third";
        case DetectorSchedule::GAPS:
            return "gaps";
    }
    return "?";
}

// Frame 0 runs under every schedule. Frame 27 runs under EVERY_THIRD, and under GAPS too, since 27
// % 25 is 2.
bool DetectorRuns(DetectorSchedule schedule, int32_t frame)
{
    switch (schedule) {
        case DetectorSchedule::EVERY_FRAME:
            return true;
        case DetectorSchedule::EVERY_THIRD:
            return frame % 3 == 0;
        case DetectorSchedule::GAPS:
            return frame % GAP_PERIOD < GAP_ON;
    }
    return false;
}

namespace {

// A packaged file by its name and package, not its install path.
std::string PackagedName(const std::string& path, const std::string& package)
{
    return std::filesystem::path(path).filename().string() + " (" + package + ")";
}

}  // namespace

bool LoadClipPhotos(ClipPhotos* photos, std::string* error)
{
    // Kept in the order of PHOTOS, which is what `recipe.photo` indexes.
    std::vector<cv::Mat> images;
    photos->sources.clear();
    for (const PhotoSource& source : PHOTOS) {
        std::string path =
            tktools::FindPackageFile(source.package, source.suffix, {source.knownPath});
        // IMREAD_COLOR gives three 8-bit channels even for a grey or transparent file, as Blend's
        // pixel access requires. A missing and an unreadable file both end as an empty image and
        // share one message.
        cv::Mat image = path.empty() ? cv::Mat() : cv::imread(path, cv::IMREAD_COLOR);
        if (image.empty()) {
            *error = std::string("cannot find or read ") + source.suffix +
                     "; install the package " + source.package;
            return false;
        }
        images.push_back(image);
        photos->sources.push_back(PackagedName(path, source.package));
    }
    photos->pets.clear();
    // All photographs are loaded by now, so several recipes can cut from the same one.
    for (const CutoutRecipe& recipe : CUTOUTS) {
        PetCutout pet;
        if (!LoadCutout(recipe, images[static_cast<size_t>(recipe.photo)], &pet, error)) {
            return false;
        }
        photos->pets.push_back(std::move(pet));
    }
    // A street without pets: opencv-doc's photograph, or scikit-image's
    // motorcycle when opencv-doc is not installed.
    std::string background =
        tktools::FindPackageFile("opencv-doc", "/examples/data/leuvenA.jpg",
                                 {"/usr/share/doc/opencv-doc/examples/data/leuvenA.jpg"});
    // Follows the photograph actually chosen, so that `sources` names the right package.
    std::string package = "opencv-doc";
    if (background.empty()) {
        background = tktools::FindPackageFile(
            "python3-skimage", "/skimage/data/motorcycle_left.png",
            {"/usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png"});
        package = "python3-skimage";
    }
    photos->background = background.empty() ? cv::Mat() : cv::imread(background, cv::IMREAD_COLOR);
    if (photos->background.empty()) {
        *error = "cannot find a background photograph; install opencv-doc or python3-skimage";
        return false;
    }
    photos->sources.push_back(PackagedName(background, package));
    return true;
}

// Returns -1 for an unknown name, which Load turns into an error.
int PetIndex(const ClipPhotos& photos, const std::string& name)
{
    for (size_t i = 0; i < photos.pets.size(); ++i) {
        if (photos.pets[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Each path entry is frame, centre x, centre y and visible width in pixels; height follows from
// the cut-out's shape. In "slow" the centre goes from x 140 to 320 in 60 frames, 3 px per frame.
// Objects are pasted in list order, so a later one covers an earlier one.
std::vector<ClipScript> StandardClips()
{
    std::vector<ClipScript> clips;
    // The returned reference is good only until the next call, since growing the vector may move
    // its elements. Each block below therefore finishes its clip before another is added.
    auto add = [&clips](const char* name, const char* what) -> ClipScript& {
        clips.emplace_back();
        clips.back().name = name;
        clips.back().what = what;
        return clips.back();
    };
    {
        ClipScript& c = add("slow", "one kitten face walking slowly (3 px/frame), camera drifting");
        c.objects = {{"kitten", {{0, 140, 190, 110}, {60, 320, 210, 110}, {119, 500, 170, 110}}}};
        c.panPerFrame = {0.4, 0.15};
    }
    {
        ClipScript& c = add("fast", "a cat face darting about (about 17 px/frame)");
        c.objects = {{"chelsea",
                      {{0, 120, 120, 100},
                       {20, 470, 250, 100},
                       {40, 150, 260, 100},
                       {60, 500, 110, 100},
                       {80, 180, 200, 100},
                       {100, 500, 260, 100},
                       {119, 200, 120, 100}}}};
    }
    {
        ClipScript& c = add("zoom", "a cat face zooming in and out (70 to 230 px wide)");
        c.objects = {
            {"mackerel",
             {{0, 320, 180, 70}, {40, 330, 185, 230}, {80, 310, 175, 70}, {119, 320, 180, 200}}}};
    }
    {
        // A post is 50 px wide and the dog 120, so one post hides 42 % of its width. The gap
        // between the posts, x 280 to 420, is wider than the dog, so the two never cover it
        // together.
        ClipScript& c = add("occlusion", "a dog walking behind two posts (up to 42 % hidden)");
        c.objects = {{"dog_grey", {{0, 80, 200, 120}, {119, 560, 190, 120}}}};
        c.occluders = {cv::Rect(230, 0, 50, 360), cv::Rect(420, 0, 50, 360)};
    }
    {
        // While the pet is out of the frame it gets no truth row; on its return the rows carry the
        // same object id as before.
        ClipScript& c = add("reenter", "a kitten leaving the frame on the right and coming back");
        c.objects = {{"kitten",
                      {{0, 300, 180, 100},
                       {35, 600, 180, 100},
                       {45, 720, 180, 100},
                       {75, 720, 190, 100},
                       {95, 560, 190, 100},
                       {119, 300, 170, 100}}}};
    }
    {
        // The cat is listed second and so is pasted over the dog.
        ClipScript& c = add("cross2", "a dog face and a cat face crossing, the cat in front");
        c.objects = {{"dog_fox_face", {{0, 80, 150, 100}, {119, 560, 170, 100}}},
                     {"chelsea", {{0, 560, 215, 100}, {119, 80, 195, 100}}}};
    }
    {
        ClipScript& c = add("cross3", "three pets crossing: two sideways, one downwards");
        c.objects = {{"kitten", {{0, 70, 120, 90}, {119, 570, 200, 90}}},
                     {"dog_frisbee", {{0, 570, 230, 110}, {119, 70, 150, 110}}},
                     {"dog_red_face", {{0, 320, 60, 80}, {119, 330, 300, 80}}}};
    }
    {
        ClipScript& c = add("lighting", "a dog walking while the light dims, jumps up and fades");
        c.objects = {{"dog_grey", {{0, 150, 200, 120}, {119, 480, 170, 120}}}};
        // Pairs of frame and brightness factor. The entries at 70 and 71 triple the brightness
        // within one frame, while the others change gradually or hold.
        c.gain = {{0, 1.0}, {30, 1.0}, {50, 0.45}, {70, 0.45}, {71, 1.35}, {95, 1.35}, {119, 0.8}};
        c.panPerFrame = {-0.3, 0.0};
    }
    {
        ClipScript& c = add("noise", "a cat face moving (7 px/frame) in a blurred, noisy picture");
        c.objects = {{"chelsea", {{0, 100, 180, 100}, {60, 540, 140, 100}, {119, 120, 220, 100}}}};
        c.noiseSigma = 18.0;
        c.blurSigma = 1.8;
    }
    {
        ClipScript& c = add("small", "a small dog face (32 px) moving 7 px/frame");
        c.objects = {
            {"dog_red_face", {{0, 100, 100, 32}, {60, 500, 260, 32}, {119, 200, 300, 32}}}};
    }
    {
        ClipScript& c = add("large", "a large cat face (250 px) drifting slowly");
        c.objects = {{"mackerel", {{0, 180, 180, 250}, {119, 460, 180, 250}}}};
        c.panPerFrame = {0.2, 0.1};
    }
    return clips;
}

// The number after the dash in each name is the measured quantity, which TimingClipValue reads
// back.
std::vector<ClipScript> TimingClips()
{
    // Heads and bodies mixed so that five pets stay within the library's
    // limit of three heads.
    static const char* const PETS[] = {"dog_grey", "kitten", "dog_frisbee", "chelsea",
                                       "dog_fox_face"};
    std::vector<ClipScript> clips;
    // The upper bound is the length of PETS; more pets need more entries there.
    for (int n = 1; n <= 5; ++n) {
        ClipScript c;
        c.name = "count-" + std::to_string(n);
        c.what = std::to_string(n) + " pets of 64 px";
        c.frames = 60;
        for (int i = 0; i < n; ++i) {
            // Fills a grid of three columns: pet 3 starts the second row at x 110, y 270. Spacing
            // of 200 by 180 px leaves room for the 40 by 10 px drift, so 64 px pets do not
            // overlap.
            double x = 110 + (i % 3) * 200;
            double y = 90 + (i / 3) * 180;
            c.objects.push_back({PETS[i], {{0, x, y, 64}, {59, x + 40, y + 10, 64}}});
        }
        clips.push_back(c);
    }
    for (int side : {24, 32, 48, 64, 96, 128, 192, 256, 320}) {
        ClipScript c;
        c.name = "size-" + std::to_string(side);
        c.what = "one pet of " + std::to_string(side) + " px";
        c.frames = 60;
        c.objects.push_back({"kitten",
                             {{0, 300, 180, static_cast<double>(side)},
                              {59, 340, 175, static_cast<double>(side)}}});
        clips.push_back(c);
    }
    return clips;
}

int32_t TimingClipValue(const ClipScript& clip)
{
    // "size-128" gives 128. A name without a dash, or without a number after it, gives 0.
    size_t dash = clip.name.find('-');
    return dash == std::string::npos ? 0 : std::atoi(clip.name.c_str() + dash + 1);
}

// Keeps a pointer to `photos` but a copy of `script`, so the photographs must outlive the renderer
// and stay unchanged. After a false return the per-object lists may be incomplete, so Render must
// not be called.
bool ClipRenderer::Load(const ClipPhotos& photos, const ClipScript& script, std::string* error)
{
    if (script.width < 64 || script.height < 64 || script.width % 2 != 0 ||
        script.height % 2 != 0 || script.frames < 1) {
        *error = "clip '" + script.name + "': the frame must have even sides of at least 64";
        return false;
    }
    // Leaves at most 253 objects, with indexes 0 to 252, clear of the two reserved owner values.
    if (script.objects.size() >= BACKGROUND_OWNER) {
        *error = "clip '" + script.name + "': too many objects";
        return false;
    }
    mPhotos = &photos;
    mScript = script;
    mPetOf.clear();
    mOwnPixels.clear();
    // mPetOf and mOwnPixels get one entry per object in script order; Render and PastePet rely on
    // these matching indexes.
    for (const ClipObject& object : script.objects) {
        int pet = PetIndex(photos, object.pet);
        if (pet < 0 || object.path.empty()) {
            *error = "clip '" + script.name + "': unknown cut-out '" + object.pet + "' or no path";
            return false;
        }
        mPetOf.push_back(pet);
        // Counted once at the cut-out's full size; PastePet scales the count to each frame's size.
        mOwnPixels.push_back(cv::countNonZero(photos.pets[static_cast<size_t>(pet)].alpha >= 0.5));
    }
    mSeed = HashName(script.name);
    return true;
}

// Returns the top-left corner of the whole scaled cut, not of the visible ellipse, together with
// the scale. Keyframes must be in increasing frame order.
ClipRenderer::Placement ClipRenderer::Place(const ClipObject& object, const PetCutout& pet,
                                            int32_t index) const
{
    const std::vector<Keyframe>& path = object.path;
    // Also the answer before the first keyframe, since no segment below then matches.
    Keyframe k = path.front();
    if (index >= path.back().frame) {
        k = path.back();
    } else {
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const Keyframe& a = path[i];
            const Keyframe& b = path[i + 1];
            // The half-open range gives each frame to one segment and skips a segment whose two
            // keyframes share a frame, so the division below never has a zero divisor.
            if (index >= a.frame && index < b.frame) {
                double t = static_cast<double>(index - a.frame) / (b.frame - a.frame);
                k = {index, Interpolate(a.cx, b.cx, t), Interpolate(a.cy, b.cy, t),
                     Interpolate(a.width, b.width, t)};
                break;
            }
        }
    }
    // The script gives the width of the visible ellipse, not of the cut. With an extent of x 20
    // and width 400, a scripted width of 100 gives scale 0.25; the ellipse centre lies 55 px into
    // the scaled cut, so cx 300 puts the corner at 245.
    double scale = k.width / pet.extent.width;
    return {k.cx - (pet.extent.x + pet.extent.width / 2) * scale,
            k.cy - (pet.extent.y + pet.extent.height / 2) * scale, scale};
}

// Holds the first and last values outside the listed frames and interpolates between them. In
// "lighting", frame 40 lies halfway between 1.0 and 0.45 and gets 0.725.
double ClipRenderer::Gain(int32_t index) const
{
    const auto& gain = mScript.gain;
    if (gain.empty()) {
        return 1.0;
    }
    if (index <= gain.front().first) {
        return gain.front().second;
    }
    for (size_t i = 0; i + 1 < gain.size(); ++i) {
        if (index < gain[i + 1].first) {
            double t =
                static_cast<double>(index - gain[i].first) / (gain[i + 1].first - gain[i].first);
            return Interpolate(gain[i].second, gain[i + 1].second, t);
        }
    }
    return gain.back().second;
}

cv::Mat ClipRenderer::Background(int32_t index) const
{
    const cv::Size size(mScript.width, mScript.height);
    const cv::Mat& photo = mPhotos->background;
    // The background covers the frame with room for the drift.
    double room = 1.0 + 0.002 * mScript.frames *
                            (std::abs(mScript.panPerFrame.x) + std::abs(mScript.panPerFrame.y));
    // The larger ratio makes the photograph fill both sides. A 640x360 frame on an 800x600
    // photograph needs 0.8 and 0.6; 0.8 gives 640x480, with 120 rows to spare.
    double cover = std::max(room * size.width / photo.cols, room * size.height / photo.rows);
    cv::Mat scaled;
    cv::resize(photo, scaled, cv::Size(), cover, cover, cv::INTER_AREA);
    double spareX = scaled.cols - size.width;
    double spareY = scaled.rows - size.height;
    // The drift is centred on the middle of the clip, where the window sits mid-photograph.
    // Clamping stops the drift at the photograph's edge.
    double ox = std::clamp(spareX / 2 + mScript.panPerFrame.x * (index - mScript.frames / 2.0), 0.0,
                           spareX);
    double oy = std::clamp(spareY / 2 + mScript.panPerFrame.y * (index - mScript.frames / 2.0), 0.0,
                           spareY);
    // warpAffine takes the map from source to result, hence the minus signs. Fractional offsets
    // are kept, so a drift of 0.15 px per frame moves smoothly instead of in whole-pixel jumps.
    cv::Mat pan = (cv::Mat_<double>(2, 3) << 1, 0, -ox, 0, 1, -oy);
    cv::Mat canvas;
    cv::warpAffine(scaled, canvas, pan, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    // Floats let blending, gain and noise leave the range 0 to 255 without being cut off before
    // the final conversion in Render.
    canvas.convertTo(canvas, CV_32FC3);
    return canvas;
}

// Sets `box` and `ownPixels` even when the pet lies outside the frame; Render needs both to work
// out visibility. The box is not yet clipped.
void ClipRenderer::PastePet(size_t object, int32_t index, cv::Mat* canvas, cv::Mat* owner, Box* box,
                            double* ownPixels) const
{
    const PetCutout& pet = mPhotos->pets[static_cast<size_t>(mPetOf[object])];
    Placement p = Place(mScript.objects[object], pet, index);
    *box = RoundBox(p.x + pet.extent.x * p.scale, p.y + pet.extent.y * p.scale,
                    pet.extent.width * p.scale, pet.extent.height * p.scale);
    cv::Rect roi =
        FrameRoi(p.x, p.y, pet.bgr.cols * p.scale, pet.bgr.rows * p.scale, canvas->size());
    // The pet's own pixels, counted in the cut-out scaled as a whole.
    *ownPixels = mOwnPixels[object] * p.scale * p.scale;
    if (roi.empty()) {
        return;
    }
    cv::Mat bgr;
    cv::Mat alpha;
    // Maps cut pixels to pixels of `roi`. Since `roi` starts on a whole pixel, the fraction stays
    // in the shift: a corner at 100.3 in a region starting at 100 gives 0.3.
    cv::Mat place = (cv::Mat_<double>(2, 3) << p.scale, 0, p.x - roi.x, 0, p.scale, p.y - roi.y);
    cv::Mat source = pet.bgr;
    cv::Mat sourceAlpha = pet.alpha;
    if (p.scale < 0.5) {
        // Shrink most of the way first so that the warp does not alias.
        double pre = 2.0 * p.scale;
        cv::resize(pet.bgr, source, cv::Size(), pre, pre, cv::INTER_AREA);
        cv::resize(pet.alpha, sourceAlpha, cv::Size(), pre, pre, cv::INTER_AREA);
        // The warp now only has to do the remaining halving: scale 0.2 is a resize by 0.4 and a
        // warp by 0.5. The shift stays as it is because it is measured in result pixels.
        place.at<double>(0, 0) = p.scale / pre;
        place.at<double>(1, 1) = p.scale / pre;
    }
    cv::warpAffine(source, bgr, place, roi.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // The constant border is zero, so pixels outside the cut have no coverage and Blend leaves the
    // canvas there unchanged.
    cv::warpAffine(sourceAlpha, alpha, place, roi.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    Blend(bgr, alpha, roi, static_cast<uint8_t>(object), canvas, owner);
}

// Must run after all pets are pasted: taking over the owner map is what makes hidden pet pixels
// count as not visible.
void ClipRenderer::DrawOccluders(cv::Mat* canvas, cv::Mat* owner) const
{
    const cv::Size size = canvas->size();
    // Posts in front of everything: a darker, shifted piece of the street.
    for (const cv::Rect& post : mScript.occluders) {
        cv::Rect r = post & cv::Rect(cv::Point(0, 0), size);
        if (r.empty()) {
            continue;
        }
        // The piece comes from the mirrored position across the frame: in a 640 px frame, a post
        // at x 230 and 50 wide copies from x 360.
        cv::Rect from(size.width - r.x - r.width, r.y, r.width, r.height);
        from &= cv::Rect(cv::Point(0, 0), size);
        // A separate copy is needed because a post near the middle overlaps its own mirrored
        // source.
        cv::Mat piece;
        (*canvas)(from).copyTo(piece);
        cv::resize(piece, piece, r.size());
        piece = piece * 0.45 + cv::Scalar(20, 25, 30);
        piece.copyTo((*canvas)(r));
        (*owner)(r).setTo(OCCLUDER_OWNER);
    }
}

// Changes only the picture, so truth and visibility ignore lighting, blur and noise. Noise comes
// last because the blur would otherwise smooth it away.
void ClipRenderer::Expose(int32_t index, cv::Mat* canvas) const
{
    double gain = Gain(index);
    if (gain != 1.0) {
        *canvas *= gain;
    }
    if (mScript.blurSigma > 0) {
        cv::GaussianBlur(*canvas, *canvas, cv::Size(), mScript.blurSigma);
    }
    if (mScript.noiseSigma > 0) {
        cv::Mat noise(canvas->size(), CV_32FC3);
        // A fresh generator per frame gives each frame its own noise, repeatable in any rendering
        // order.
        cv::RNG rng(Mix(mSeed ^ static_cast<uint64_t>(index)));
        rng.fill(noise, cv::RNG::NORMAL, 0.0, mScript.noiseSigma);
        *canvas += noise;
    }
}

// `truth` and `visible` are filled in step, one share per row; Detect reads them by the same
// index.
void ClipRenderer::Render(int32_t index, cv::Mat* frame, std::vector<GtEntry>* truth,
                          std::vector<double>* visible) const
{
    cv::Mat canvas = Background(index);
    cv::Mat owner(canvas.size(), CV_8U, cv::Scalar(BACKGROUND_OWNER));
    std::vector<double> ownPixels(mScript.objects.size(), 0.0);
    std::vector<Box> boxes(mScript.objects.size());
    for (size_t i = 0; i < mScript.objects.size(); ++i) {
        PastePet(i, index, &canvas, &owner, &boxes[i], &ownPixels[i]);
    }
    DrawOccluders(&canvas, &owner);
    Expose(index, &canvas);
    // Rounds and limits every value to 0 to 255, so over-bright or negative pixels saturate
    // instead of wrapping.
    canvas.convertTo(*frame, CV_8UC3);

    truth->clear();
    visible->clear();
    for (size_t i = 0; i < mScript.objects.size(); ++i) {
        // Divides the pixels the pet still owns by those it would have if wholly shown, so the
        // frame edge, nearer pets and posts all lower the share. With 2000 of 8000 left it is
        // 0.25, which just passes the test below.
        double shown = ownPixels[i] > 0
                           ? cv::countNonZero(owner == static_cast<uint8_t>(i)) / ownPixels[i]
                           : 0.0;
        Box clipped = ClipBox(boxes[i], mScript.width, mScript.height);
        if (shown < TRUTH_VISIBLE || clipped.w < 8 || clipped.h < 8) {
            continue;
        }
        GtEntry row;
        row.frame = index;
        // Comes from the script position, so a pet keeps its id through frames in which it has no
        // row.
        row.objectId = static_cast<int32_t>(i) + 1;
        row.label = mPhotos->pets[static_cast<size_t>(mPetOf[i])].label;
        row.box = clipped;
        truth->push_back(row);
        // Resampling can leave slightly more pixels than the scaled count predicts, so the share
        // is capped at 1.
        visible->push_back(std::min(shown, 1.0));
    }
}

// `truth` and `visible` must come from Render for the same `index`. An empty result means either
// that the detector did not run or that it found nothing.
std::vector<DetEntry> ClipRenderer::Detect(int32_t index, DetectorSchedule schedule,
                                           const std::vector<GtEntry>& truth,
                                           const std::vector<double>& visible) const
{
    std::vector<DetEntry> detections;
    if (!DetectorRuns(schedule, index)) {
        return detections;
    }
    for (size_t i = 0; i < truth.size(); ++i) {
        const GtEntry& gt = truth[i];
        // Each object has its own generator per frame, so a missed or added object does not shift
        // the draws of the others. Within one object the order of draws matters: a new draw in
        // between changes all later values.
        Random random(mSeed, static_cast<uint64_t>(index), static_cast<uint64_t>(gt.objectId));
        if (visible[i] < DETECT_VISIBLE || random.Next() < MISS_RATE) {
            continue;
        }
        // For a 100 px wide box the centre moves by up to 4 px and the width falls between 94 and
        // 106.
        double cx = gt.box.CentreX() + gt.box.w * random.Range(-0.04, 0.04);
        double cy = gt.box.CentreY() + gt.box.h * random.Range(-0.04, 0.04);
        double w = gt.box.w * (1.0 + random.Range(-0.06, 0.06));
        double h = gt.box.h * (1.0 + random.Range(-0.06, 0.06));
        DetEntry d;
        d.frame = index;
        d.label = gt.label;
        d.box = ClipBox(RoundBox(cx - w / 2, cy - h / 2, w, h), mScript.width, mScript.height);
        d.score = static_cast<float>(std::round(random.Range(0.55, 0.95) * 100) / 100);
        d.objectId = gt.objectId;
        // Clipping and shrinking can leave a sliver, which is dropped.
        if (d.box.w >= 4 && d.box.h >= 4) {
            detections.push_back(d);
        }
    }
    // 999 lies above any object id Load allows, so this generator never shares a seed triple with
    // a pet. At most one false box is added per detector frame.
    Random random(mSeed, static_cast<uint64_t>(index), 999);
    if (random.Next() < FALSE_BOX_RATE) {
        double side = random.Range(30, 70);
        DetEntry d;
        d.frame = index;
        // The remainder keeps the index inside the table even if the draw reaches the upper bound.
        d.label =
            TK_PET_LABELS[static_cast<int>(random.Range(0, TK_PET_LABEL_NUM)) % TK_PET_LABEL_NUM]
                .value;
        // Subtracting the side keeps the whole box within the frame, so no clipping is needed.
        d.box = RoundBox(random.Range(0, mScript.width - side),
                         random.Range(0, mScript.height - side), side, side);
        // Overlaps the 0.55 to 0.95 of real detections, so no score threshold separates the two
        // completely.
        d.score = static_cast<float>(std::round(random.Range(0.3, 0.6) * 100) / 100);
        detections.push_back(d);
    }
    return detections;
}

}  // namespace tkeval
