/*
 * Turns a small XML control file into the integer switches the getters expose, and answers whether
 * a detection label may be taken. A load picks the host's path or the compiled-in one, reads the
 * file into a bounded buffer, parses it and passes each name/value item to a key table that checks
 * its range before storing it. Any failure on the way ends with the algorithm switched off. The
 * label table is not read from the file: it is rebuilt from TK_PET_LABELS after each load, whether
 * or not the file was good. The host path is a static buffer shared by all instances, so it has to
 * be set before the load that should use it.
 */
#include "config/multitracking_config.h"

#include <tinyxml2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "multitracking/tk_labels.h"
#include "platform/tk_log.h"
#include "platform/tk_secure.h"

namespace Tracking {
namespace {

constexpr const char* ROOT_NAME = "MultiTrackingConfig";
constexpr const char* CONTROL_NAME = "AlgoControl";

// The host's control file, empty for the compiled-in one.
char gHostPath[4096] = {};

// Only the length of `prefix` is compared, so a longer name that starts with it matches too.
bool HasPrefix(const char* name, const char* prefix)
{
    return strncmp(name, prefix, strlen(prefix)) == 0;
}

constexpr int32_t READ_OK = 0;
constexpr int32_t READ_FAILED = -1;
constexpr int32_t READ_TOO_LARGE = -2;

// Reads the whole file into `text` (room for MAX_CONTROL_FILE_BYTES + 1):
// one byte more than the cap tells a file that is too large, whatever it
// grows to after it was opened.
int32_t ReadControlFile(const char* path, char* text, size_t* bytes)
{
    FILE* file = path != nullptr ? fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        return READ_FAILED;
    }
    // With the cap at 65536, room is 65537: a file of exactly 65536 bytes leaves the buffer one
    // short and is accepted, while 65537 bytes or more fill it and are refused.
    const size_t room = static_cast<size_t>(MAX_CONTROL_FILE_BYTES) + 1;
    *bytes = fread(text, 1, room, file);
    // The error flag has to be read before fclose, after which the stream may no longer be used. A
    // short count alone could equally mean end of file.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        return READ_FAILED;
    }
    return *bytes == room ? READ_TOO_LARGE : READ_OK;
}

}  // namespace

MultiTrackingConfig::~MultiTrackingConfig()
{
    TK_LOGI("Enter::~MultiTrackingConfig");
}

const char* MultiTrackingConfig::DefaultPath()
{
    return CompiledControlPath();
}

// Null and "" both give length 0, so only the terminator is written and ActivePath falls back to
// the compiled-in path. The longest path kept is 4095 characters, which leaves room for that
// terminator.
bool MultiTrackingConfig::SetHostPath(const char* path)
{
    size_t length = path == nullptr ? 0 : strlen(path);
    if (length >= sizeof(gHostPath)) {
        TK_LOGE("control file path of %zu bytes is too long", length);
        return false;
    }
    // memcpy must not be given a null source, even for zero bytes.
    if (length > 0) {
        memcpy(gHostPath, path, length);
    }
    gHostPath[length] = '\0';
    return true;
}

// The result may point into the shared host buffer, so a later SetHostPath changes the text behind
// it.
const char* MultiTrackingConfig::ActivePath()
{
    return gHostPath[0] != '\0' ? gHostPath : DefaultPath();
}

void MultiTrackingConfig::LoadConfigParameters()
{
    LoadConfigParameters(ActivePath());
}

void MultiTrackingConfig::LoadConfigParameters(const char* path)
{
    // LoadXmlConfig returns -1 only before the first item is applied, so a failed load leaves the
    // other settings as they were and just the enable switch needs clearing.
    if (LoadXmlConfig(path) == -1) {
        TK_LOGW("load xml fail, ALGO DISABLED!");
        mAlgoEnable = 0;
    }
    SetDefaultLabels();
}

void MultiTrackingConfig::SetDefaultLabels()
{
    // Clearing first makes a repeated load end with the same table. The values of TK_PET_LABELS
    // index it unchecked, so each must lie in 0 .. LABEL_TABLE_SIZE - 1.
    for (bool& enable : mNormalOdEnable) {
        enable = false;
    }
    for (const TkPetLabel& label : TK_PET_LABELS) {
        mNormalOdEnable[label.value] = true;
    }
}

int32_t MultiTrackingConfig::LoadXmlConfig(const char* path)
{
    // The path tells a missing file from a malformed one at a glance.
    const char* shown = path != nullptr ? path : "(no path)";
    std::unique_ptr<char[]> text(new (std::nothrow) char[MAX_CONTROL_FILE_BYTES + 1]);
    size_t bytes = 0;
    // A failed allocation is treated like an unreadable file and reaches the same error line.
    const int32_t read = text != nullptr ? ReadControlFile(path, text.get(), &bytes) : READ_FAILED;
    if (read == READ_TOO_LARGE) {
        TK_LOGE("control file %s larger than %d bytes: not read", shown, MAX_CONTROL_FILE_BYTES);
        return -1;
    }
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    // The byte count is passed along because the buffer is not null-terminated. An empty file
    // fails here, as the parser reports an empty document as an error.
    if (read != READ_OK || doc.Parse(text.get(), bytes) != tinyxml2::XML_SUCCESS) {
        TK_LOGE("LoadXmlConfig err %s", shown);
        return -1;
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (root == nullptr) {
        TK_LOGE("get rootElement fail err ");
        return -1;
    }
    if (root->Value() == nullptr) {
        TK_LOGE("get rootElement->Value fail");
        return -1;
    }
    if (!HasPrefix(root->Value(), ROOT_NAME)) {
        TK_LOGE("strncmp MultiTrackingConfig fail");
        return -1;
    }
    // Only the first child element of the root is looked at, so the control block must come before
    // any other element.
    const tinyxml2::XMLElement* control = root->FirstChildElement();
    if (control == nullptr) {
        TK_LOGE("algoControlElement fail");
        return -1;
    }
    if (control->Value() == nullptr) {
        TK_LOGE("algoControlElement->Value() fail");
        return -1;
    }
    if (!HasPrefix(control->Value(), CONTROL_NAME)) {
        TK_LOGE("strncmp algoControlElement->Value() fail");
        return -1;
    }
    const tinyxml2::XMLElement* entry = control->FirstChildElement();
    if (entry == nullptr) {
        TK_LOGE("algoControlElement->FirstChildElement fail");
        return -1;
    }
    // Items are applied in file order, so the last valid one of a repeated name wins. The
    // element's own tag is not checked, and an item lacking either attribute is skipped.
    for (; entry != nullptr; entry = entry->NextSiblingElement()) {
        const char* name = entry->Attribute("name");
        const char* value = entry->Attribute("value");
        if (name != nullptr && value != nullptr) {
            SetXmlCtrlConfig(name, value);
        }
    }
    TK_LOGI("algoEnable:%d, multiScale:%d,", mAlgoEnable, mMultiScale);
    // Only a file that sets the hold reports it, so one without those items
    // logs exactly what it always did.
    if (mOdKeepFrames != DEFAULT_OD_KEEP_FRAMES ||
        mOdKeepFramesHighConfidence != DEFAULT_OD_KEEP_FRAMES_HIGH_CONFIDENCE ||
        mLowConfidenceHold != 0) {
        TK_LOGI("odKeepFrames:%d, odKeepFramesHighConfidence:%d, lowConfidenceHold:%d",
                mOdKeepFrames, mOdKeepFramesHighConfidence, mLowConfidenceHold);
    }
    if (mMotionModel != 0 || mReacquireFrames != 0 || mCandidateGate != 0 ||
        mConfirmOnFirstDetection != 0) {
        TK_LOGI("motionModel:%d, reacquireFrames:%d, candidateGate:%d, confirmOnFirstDetection:%d",
                mMotionModel, mReacquireFrames, mCandidateGate, mConfirmOnFirstDetection);
    }
    return 0;
}

// Each key pairs a name with a member pointer and an inclusive range, so a new switch needs only a
// field and a row here. An unknown name falls through the loop without a log line.
void MultiTrackingConfig::SetXmlCtrlConfig(const char* name, const char* value)
{
    struct Key {
        const char* name;
        int32_t MultiTrackingConfig::*field;
        int32_t min;
        int32_t max;
    };
    static constexpr Key KEYS[] = {
        {"algoEnable", &MultiTrackingConfig::mAlgoEnable, INT32_MIN, INT32_MAX},
        {"multiScale", &MultiTrackingConfig::mMultiScale, INT32_MIN, INT32_MAX},
        {"odKeepFrames", &MultiTrackingConfig::mOdKeepFrames, 0, MAX_OD_KEEP_FRAMES},
        {"odKeepFramesHighConfidence", &MultiTrackingConfig::mOdKeepFramesHighConfidence, 0,
         MAX_OD_KEEP_FRAMES},
        {"lowConfidenceHold", &MultiTrackingConfig::mLowConfidenceHold, 0, MAX_LOW_CONFIDENCE_HOLD},
        {"motionModel", &MultiTrackingConfig::mMotionModel, 0, 1},
        {"reacquireFrames", &MultiTrackingConfig::mReacquireFrames, 0, MAX_REACQUIRE_FRAMES},
        {"candidateGate", &MultiTrackingConfig::mCandidateGate, 0, MAX_CANDIDATE_GATE},
        {"confirmOnFirstDetection", &MultiTrackingConfig::mConfirmOnFirstDetection, 0, 1},
    };
    for (const Key& key : KEYS) {
        if (strcmp(name, key.name) != 0) {
            continue;
        }
        int32_t parsed = 0;
        // A refused value leaves the field as it was and does not fail the load: "motionModel" set
        // to 2 exceeds its maximum of 1, so the earlier setting stays.
        if (xq::os::ScanInt32(value, &parsed) != 1 || parsed < key.min || parsed > key.max) {
            TK_LOGE("setXmlCtrlConfig error");
            return;
        }
        this->*key.field = parsed;
        return;
    }
}

bool MultiTrackingConfig::GetNormalOdEnable(int32_t label, float zoomRatio, bool isZoomIn) const
{
    // Zooming in refuses every label; the ratio itself is only logged.
    if (isZoomIn) {
        TK_LOGW("isZoomIn, zoomRatio=%f", static_cast<double>(zoomRatio));
        return false;
    }
    if (label < 0) {
        // Negative labels have no entry in the table.
        return false;
    }
    // Labels past the table share entry 0: label 30, for example, gets the answer of label 0.
    if (label >= LABEL_TABLE_SIZE) {
        label = 0;
    }
    return LabelEntry(label);
}

bool MultiTrackingConfig::LabelEntry(int32_t label) const
{
    // Callers map every label into the table first; a slip in that mapping
    // shows here as an error line instead of a read past the table.
    if (label < 0 || label >= LABEL_TABLE_SIZE) {
        TK_LOGE("label %d has no entry in the label table", label);
        return false;
    }
    return mNormalOdEnable[label];
}

}  // namespace Tracking
