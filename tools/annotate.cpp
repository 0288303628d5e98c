/*
 * Draws one replayed frame's overlay in layers, where later drawing covers earlier: ground truth,
 * detections, tracks with their tags, then the header and legend. DrawOverlay converts each
 * record's rectangle to OpenCV's type and hands it to the dashed or solid drawing calls, while
 * text goes through Tag, which keeps its box inside the image where it fits. Line width and text
 * size are derived once from the image height and passed down. Nothing is kept between frames, and
 * a track's colour depends on its id alone.
 */
#include "tools/annotate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

namespace tktools {
namespace {

const cv::Scalar DETECTION_COLOUR(0, 230, 255);  // yellow
const cv::Scalar TRUTH_COLOUR(200, 200, 200);
// Channels are in blue, green, red order, as in the image, so 40, 40, 255 is a red.
const cv::Scalar LOW_CONFIDENCE_COLOUR(40, 40, 255);
const cv::Scalar NEAR_BORDER_COLOUR(0, 140, 255);
const cv::Scalar TEXT_COLOUR(255, 255, 255);

cv::Rect ToCv(const TKRect& rect)
{
    return cv::Rect(rect.left, rect.top, rect.width, rect.height);
}

// Cuts the line into equal pieces and draws every second one, starting at `a`. A length of 60 with
// a dash of 6 gives 10 pieces; 0, 2, 4, 6 and 8 are drawn, and the line ends in a gap.
void DashedLine(cv::Mat* image, cv::Point a, cv::Point b, const cv::Scalar& colour, int thickness,
                int dash)
{
    double length = std::hypot(b.x - a.x, b.y - a.y);
    // At least one piece keeps the divisions below valid and draws a short line whole: length 15
    // with dash 10 is one solid piece.
    int pieces = std::max(1, static_cast<int>(length / dash));
    for (int i = 0; i < pieces; i += 2) {
        double t0 = static_cast<double>(i) / pieces;
        double t1 = std::min(1.0, static_cast<double>(i + 1) / pieces);
        cv::Point p0(a.x + static_cast<int>((b.x - a.x) * t0),
                     a.y + static_cast<int>((b.y - a.y) * t0));
        cv::Point p1(a.x + static_cast<int>((b.x - a.x) * t1),
                     a.y + static_cast<int>((b.y - a.y) * t1));
        cv::line(*image, p0, p1, colour, thickness, cv::LINE_AA);
    }
}

void DashedRect(cv::Mat* image, const cv::Rect& r, const cv::Scalar& colour, int thickness,
                int dash)
{
    cv::Point tl(r.x, r.y);
    cv::Point tr(r.x + r.width, r.y);
    cv::Point br(r.x + r.width, r.y + r.height);
    cv::Point bl(r.x, r.y + r.height);
    // The corners are walked in a circle, so a dash starts at each of the four corners.
    DashedLine(image, tl, tr, colour, thickness, dash);
    DashedLine(image, tr, br, colour, thickness, dash);
    DashedLine(image, br, bl, colour, thickness, dash);
    DashedLine(image, bl, tl, colour, thickness, dash);
}

// Text on a filled box; `anchor` is the bottom-left corner of the box, moved
// inside the image when it would leave it.
void Tag(cv::Mat* image, const std::string& text, cv::Point anchor, const cv::Scalar& fill,
         double scale)
{
    int baseline = 0;
    cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &baseline);
    int pad = 2;
    int width = size.width + 2 * pad;
    int height = size.height + baseline + 2 * pad;
    // std::clamp needs its upper bound not below its lower one, hence the inner max. A tag wider
    // than the image starts at column 0 and is cut off on the right.
    anchor.x = std::clamp(anchor.x, 0, std::max(0, image->cols - width));
    // The anchor is the bottom edge, so its smallest value is the box height: a box 20 high
    // anchored at y = 5 moves to 20 and its top lands on row 0.
    anchor.y = std::clamp(anchor.y, height, std::max(height, image->rows));
    cv::rectangle(*image, cv::Rect(anchor.x, anchor.y - height, width, height), fill, cv::FILLED);
    // putText places the text's baseline, so it is raised by the padding and by the room that
    // letters reaching below the line need.
    cv::putText(*image, text, cv::Point(anchor.x + pad, anchor.y - baseline - pad),
                cv::FONT_HERSHEY_SIMPLEX, scale, TEXT_COLOUR, 1, cv::LINE_AA);
}

std::string LabelName(int32_t label)
{
    if (TkIsBodyLabel(label)) {
        return "body" + std::to_string(label);
    }
    if (TkIsHeadLabel(label)) {
        return "head" + std::to_string(label);
    }
    return "label" + std::to_string(label);
}

}  // namespace

cv::Scalar TrackColour(uint32_t trackId)
{
    static const cv::Scalar PALETTE[] = {
        {255, 120, 40}, {60, 200, 60},  {220, 80, 220}, {255, 200, 0},
        {80, 160, 255}, {180, 100, 40}, {0, 200, 200},  {150, 80, 255},
    };
    // The palette has eight entries, so ids 1 and 9 share a colour.
    return PALETTE[trackId % (sizeof(PALETTE) / sizeof(PALETTE[0]))];
}

void DrawOverlay(const FrameOverlay& overlay, cv::Mat* image)
{
    // Text grows with the image: 720 rows give 0.55 and 1080 give 0.825, while 480 would give 0.37
    // and is held at 0.4 to stay readable. The line width below is 2 at 720 rows and never under
    // 1.
    const double scale = std::max(0.4, image->rows / 720.0 * 0.55);
    const int thick = std::max(1, image->rows / 360);

    for (const GroundTruthBox& box : overlay.groundTruth) {
        cv::rectangle(*image, ToCv(box.rect), TRUTH_COLOUR, 1, cv::LINE_AA);
    }
    // The clamp bounds the loop whatever count the record carries; a negative one draws nothing.
    // The header prints this clamped number.
    int32_t detections = std::clamp(overlay.detections.num, 0, TK_MAX_OD_NUM);
    for (int32_t i = 0; i < detections; ++i) {
        const AiOdRslt& det = overlay.detections.rslt[i];
        cv::Rect r = ToCv(det.rect);
        DashedRect(image, r, DETECTION_COLOUR, thick, 6);
        // The tag's left edge is at the middle of the box and its bottom on the box's lower edge,
        // away from the track tags at the box's left side.
        Tag(image, "det " + LabelName(det.label), cv::Point(r.x + r.width / 2, r.y + r.height),
            cv::Scalar(0, 120, 140), scale * 0.7);
    }
    int32_t tracks = std::clamp(overlay.tracks.num, 0, TK_MAX_OD_NUM);
    for (int32_t i = 0; i < tracks; ++i) {
        const TKTrackRslt& t = overlay.tracks.rslt[i];
        cv::Scalar colour = TrackColour(t.trackId);
        cv::Rect box = ToCv(t.rect);
        cv::Rect smooth = ToCv(t.smoothRect);
        // Low confidence takes the track's colour from the tracker box only; the smoothed box and
        // its centre dot keep it, so the target can still be told apart.
        if (t.isLowConfidence) {
            DashedRect(image, box, LOW_CONFIDENCE_COLOUR, thick + 1, 10);
        } else {
            cv::rectangle(*image, box, colour, thick + 1, cv::LINE_AA);
        }
        cv::rectangle(*image, smooth, colour, 1, cv::LINE_AA);
        cv::circle(*image, cv::Point(smooth.x + smooth.width / 2, smooth.y + smooth.height / 2),
                   thick + 1, colour, cv::FILLED, cv::LINE_AA);
        char text[96];
        // snprintf cuts the text at 95 characters if it is longer.
        std::snprintf(text, sizeof(text), "#%u %s %.2f%s", t.trackId, LabelName(t.label).c_str(),
                      static_cast<double>(t.confidence), t.trackType == 2 ? " od" : "");
        // Bodies hold their heads near the top, so body tags go under the box.
        bool body = TkIsBodyLabel(t.label);
        cv::Point anchor = body
                               ? cv::Point(box.x, box.y + box.height + static_cast<int>(20 * scale))
                               : cv::Point(box.x, box.y - 1);
        // The track's colour is darkened to 70 percent so that the white text stands out: a
        // channel of 200 becomes 140.
        Tag(image, text, anchor, colour * 0.7, scale);
        std::string marks;
        marks += t.isLowConfidence ? "LOW " : "";
        marks += t.isNearBorder ? "BORDER" : "";
        if (!marks.empty()) {
            // With both marks set the text reads "LOW BORDER" and the low-confidence colour wins.
            cv::Scalar fill = t.isLowConfidence ? LOW_CONFIDENCE_COLOUR : NEAR_BORDER_COLOUR;
            Tag(image, marks, cv::Point(box.x + box.width - 4, box.y + 18 * scale + 4), fill,
                scale * 0.8);
        }
    }
    char header[96];
    std::snprintf(header, sizeof(header), "frame %d  tracks %d  detections %d", overlay.frame,
                  tracks, detections);
    // Drawn after the boxes, so no box hides the header or the legend.
    Tag(image, header, cv::Point(4, static_cast<int>(24 * scale) + 6), cv::Scalar(40, 40, 40),
        scale);
    std::string legend = "box: tracker  thin: smoothed  dashed yellow: detection  red dashed: low";
    if (!overlay.groundTruth.empty()) {
        legend += "  grey: truth";
    }
    Tag(image, legend, cv::Point(4, image->rows - 4), cv::Scalar(40, 40, 40), scale * 0.75);
}

}  // namespace tktools
