// Feeds any bytes as the control file and compares what the reader makes of
// them with an independent walk of the same document: the switches and the
// hold settings with their ranges, the label table, and the one error line
// of a refused file.
#include <tinyxml2.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/multitracking_config.h"
#include "multitracking/tk_labels.h"
#include "platform/tk_log.h"
#include "test_support/capture_sink.h"

namespace {

// Set once at start-up, then the file is rewritten for each input. The process id in the name
// keeps parallel fuzzing jobs from overwriting each other's file.
std::string gPath;

// What the reader should make of one document. The initial values are the ones that stay in force
// when a key is missing or its value is refused, so a plain Expected{} also describes the hold and
// box settings of a refused file.
struct Expected {
    // Null means the file is accepted. Otherwise it points to a literal or to a static string
    // inside Walk, so copies of the struct may share it, but a later Walk can overwrite the text.
    const char* error = nullptr;  // the error line of a refused file
    int32_t algoEnable = 0;
    int32_t multiScale = 0;
    int32_t keepFrames = 10;
    int32_t keepFramesHigh = 15;
    int32_t lowConfidenceHold = 0;
    int32_t motionModel = 0;
    int32_t reacquireFrames = 0;
    int32_t candidateGate = 0;
    int32_t confirmOnFirstDetection = 0;
    int32_t badValues = 0;  // "setXmlCtrlConfig error" lines
};

// A key of the control file: the switch it sets and the values it accepts.
struct Key {
    const char* name;
    int32_t Expected::*field;
    int32_t min;
    int32_t max;
};

// Both ends of a range are accepted: odKeepFrames takes 0 and 1000 and refuses -1 and 1001. The
// first two keys span all of int32, which leaves ScanDecimal alone to refuse a value.
const Key KEYS[] = {
    {"algoEnable", &Expected::algoEnable, INT32_MIN, INT32_MAX},
    {"multiScale", &Expected::multiScale, INT32_MIN, INT32_MAX},
    {"odKeepFrames", &Expected::keepFrames, 0, 1000},
    {"odKeepFramesHighConfidence", &Expected::keepFramesHigh, 0, 1000},
    {"lowConfidenceHold", &Expected::lowConfidenceHold, 0, 100},
    {"motionModel", &Expected::motionModel, 0, 1},
    {"reacquireFrames", &Expected::reacquireFrames, 0, 1000},
    {"candidateGate", &Expected::candidateGate, 0, 1000},
    {"confirmOnFirstDetection", &Expected::confirmOnFirstDetection, 0, 1},
};

// A whole decimal integer: strtoll in base 10 must take a sign or a digit
// first (it would skip the white space itself), stay within int32 and leave
// nothing but white space behind.
bool ScanDecimal(const char* text, int32_t* value)
{
    const char* start = text;
    while (isspace(static_cast<unsigned char>(*start))) {
        ++start;
    }
    // Refuses an empty value and texts such as "x1". A lone sign gets past this test, but strtoll
    // then converts nothing and leaves end at start.
    if (*start != '-' && *start != '+' && !isdigit(static_cast<unsigned char>(*start))) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = strtoll(start, &end, 10);
    // long long is wide enough for 2147483648, which the int32 bounds refuse; a number of thirty
    // digits saturates and is caught by ERANGE instead.
    if (end == start || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    for (; *end != '\0'; ++end) {
        if (!isspace(static_cast<unsigned char>(*end))) {
            return false;
        }
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

// Returns at the first failed test, so the order of the tests decides which error line is expected
// when a document has several faults. A refusal comes before any entry is read, which leaves the
// settings at their defaults.
Expected Walk(const char* path, size_t bytes)
{
    Expected e;
    // Files over 64 KiB are refused unread (runs with -max_len above it).
    if (bytes > 65536) {
        static std::string large;
        large = std::string("control file ") + path + " larger than 65536 bytes: not read";
        e.error = large.c_str();
        return e;
    }
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.LoadFile(path) != tinyxml2::XML_SUCCESS) {
        // The library names the file it could not read.
        static std::string unread;
        unread = std::string("LoadXmlConfig err ") + path;
        e.error = unread.c_str();
        return e;
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (root == nullptr) {
        e.error = "get rootElement fail err ";
        return e;
    }
    if (root->Value() == nullptr) {
        e.error = "get rootElement->Value fail";
        return e;
    }
    // Only the first 19 characters count, the length of the name, so MultiTrackingConfig2 passes
    // as well. The test on the 11 characters of AlgoControl below works the same way.
    if (strncmp(root->Value(), "MultiTrackingConfig", 19) != 0) {
        e.error = "strncmp MultiTrackingConfig fail";
        return e;
    }
    const tinyxml2::XMLElement* control = root->FirstChildElement();
    if (control == nullptr) {
        e.error = "algoControlElement fail";
        return e;
    }
    if (control->Value() == nullptr) {
        e.error = "algoControlElement->Value() fail";
        return e;
    }
    if (strncmp(control->Value(), "AlgoControl", 11) != 0) {
        e.error = "strncmp algoControlElement->Value() fail";
        return e;
    }
    const tinyxml2::XMLElement* entry = control->FirstChildElement();
    if (entry == nullptr) {
        e.error = "algoControlElement->FirstChildElement fail";
        return e;
    }
    // The tag names of the entries are not tested. When a key occurs twice, the last accepted
    // value stays: odKeepFrames 30 followed by 2000 leaves 30 and adds one bad value.
    for (; entry != nullptr; entry = entry->NextSiblingElement()) {
        const char* name = entry->Attribute("name");
        const char* value = entry->Attribute("value");
        // An entry that lacks either attribute is passed over without counting as a bad value, and
        // so is a name found in no row of KEYS.
        if (name == nullptr || value == nullptr) {
            continue;
        }
        for (const Key& key : KEYS) {
            if (strcmp(name, key.name) != 0) {
                continue;
            }
            int32_t parsed = 0;
            if (ScanDecimal(value, &parsed) && parsed >= key.min && parsed <= key.max) {
                e.*key.field = parsed;
            } else {
                ++e.badValues;
            }
        }
    }
    return e;
}

[[noreturn]] void Mismatch(const std::string& what, const xq::log::CaptureSink& sink)
{
    fprintf(stderr, "control file reader: %s\nlog:\n%s\n", what.c_str(), sink.Dump().c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // An empty TMPDIR counts as unset; otherwise the file would land in the root directory.
    const char* dir = getenv("TMPDIR");
    gPath = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tk_config_fuzz_" +
            std::to_string(getpid()) + ".xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = fopen(gPath.c_str(), "wb");
    // fclose is tested too, because buffered bytes may reach the disk only then. Empty input
    // passes, since fwrite returns 0 and that equals size.
    if (file == nullptr || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
        perror(gPath.c_str());
        abort();
    }
    Expected expected = Walk(gPath.c_str(), size);

    xq::log::CaptureSink sink;
    auto* config = new Tracking::MultiTrackingConfig();
    config->LoadConfigParameters(gPath.c_str());
    using xq::log::Level;

    int32_t algoEnable = expected.error != nullptr ? 0 : expected.algoEnable;
    int32_t multiScale = expected.error != nullptr ? 0 : expected.multiScale;
    // The library keeps multiScale only to report it: a file it reads names
    // the value in its switches line.
    const std::string switches = "algoEnable:" + std::to_string(algoEnable) +
                                 ", multiScale:" + std::to_string(multiScale) + ",";
    if (config->GetTrackingAlgoEnable() != algoEnable ||
        (expected.error == nullptr && !sink.Has(Level::Info, switches))) {
        Mismatch("switches " + std::to_string(config->GetTrackingAlgoEnable()) + "; expected " +
                     switches,
                 sink);
    }
    // A refused file leaves the hold settings at their defaults.
    Expected hold = expected.error != nullptr ? Expected{} : expected;
    // The float compare is exact on purpose: a file value of 35 must come back as the same float
    // that 35 / 100.0f gives here.
    if (config->GetOdKeepFrames() != hold.keepFrames ||
        config->GetOdKeepFramesHighConfidence() != hold.keepFramesHigh ||
        config->GetLowConfidenceHold() != static_cast<float>(hold.lowConfidenceHold) / 100.0f) {
        Mismatch("hold settings " + std::to_string(config->GetOdKeepFrames()) + ", " +
                     std::to_string(config->GetOdKeepFramesHighConfidence()) + "; expected " +
                     std::to_string(hold.keepFrames) + ", " + std::to_string(hold.keepFramesHigh) +
                     ", " + std::to_string(hold.lowConfidenceHold),
                 sink);
    }
    if (config->GetMotionModel() != (hold.motionModel != 0) ||
        config->GetReacquireFrames() != hold.reacquireFrames ||
        config->GetCandidateGate() != static_cast<float>(hold.candidateGate) / 100.0f ||
        config->GetConfirmOnFirstDetection() != (hold.confirmOnFirstDetection != 0)) {
        Mismatch("box settings " + std::to_string(config->GetReacquireFrames()) + "; expected " +
                     std::to_string(hold.motionModel) + ", " +
                     std::to_string(hold.reacquireFrames) + ", " +
                     std::to_string(hold.candidateGate) + ", " +
                     std::to_string(hold.confirmOnFirstDetection),
                 sink);
    }
    // Runs for refused files as well, since the expected table depends on TkIsPetLabel and not on
    // the document. During zoom-in no label may be taken, even at a confidence of 2.0f.
    for (int32_t label = 0; label < 40; ++label) {
        bool pet = TkIsPetLabel(label);
        if (config->GetNormalOdEnable(label, 1.0f, false) != pet) {
            Mismatch("label " + std::to_string(label) + " table entry", sink);
        }
        if (config->GetNormalOdEnable(label, 2.0f, true)) {
            Mismatch("label " + std::to_string(label) + " taken during zoom-in", sink);
        }
    }
    size_t errors = 0;
    for (const auto& record : sink.Records()) {
        errors += record.level == Level::Error ? 1 : 0;
    }
    if (expected.error != nullptr) {
        // The exact count catches a reader that logs a second error after the right one, and the
        // warning must show that tracking was switched off.
        if (errors != 1 || !sink.Has(Level::Error, expected.error) ||
            !sink.Has(Level::Warn, "load xml fail, ALGO DISABLED!")) {
            Mismatch(std::string("expected the single error \"") + expected.error + "\"", sink);
        }
    } else {
        std::string summary = "algoEnable:" + std::to_string(algoEnable) +
                              ", multiScale:" + std::to_string(multiScale) + ",";
        // The hold settings are reported only when one differs from its default.
        bool holdSet =
            hold.keepFrames != 10 || hold.keepFramesHigh != 15 || hold.lowConfidenceHold != 0;
        // The line is compared with holdSet in both directions: it has to appear when a setting
        // differs and be absent otherwise. A file that spells out odKeepFrames as 10 still counts
        // as default.
        std::string holdLine =
            "odKeepFrames:" + std::to_string(hold.keepFrames) +
            ", odKeepFramesHighConfidence:" + std::to_string(hold.keepFramesHigh) +
            ", lowConfidenceHold:" + std::to_string(hold.lowConfidenceHold);
        // So are the box settings.
        bool boxSet = hold.motionModel != 0 || hold.reacquireFrames != 0 ||
                      hold.candidateGate != 0 || hold.confirmOnFirstDetection != 0;
        std::string boxLine =
            "motionModel:" + std::to_string(hold.motionModel) +
            ", reacquireFrames:" + std::to_string(hold.reacquireFrames) +
            ", candidateGate:" + std::to_string(hold.candidateGate) +
            ", confirmOnFirstDetection:" + std::to_string(hold.confirmOnFirstDetection);
        // Both counts have to agree, so each refused value gives exactly one setXmlCtrlConfig line
        // and no error of another kind slips in.
        if (errors != static_cast<size_t>(expected.badValues) ||
            sink.Count(Level::Error, "setXmlCtrlConfig error") != errors ||
            !sink.Has(Level::Info, summary) || sink.Has(Level::Info, holdLine) != holdSet ||
            sink.Has(Level::Info, boxLine) != boxSet) {
            Mismatch("expected " + std::to_string(expected.badValues) + " bad values and \"" +
                         summary + "\"",
                     sink);
        }
    }
    delete config;
    return 0;
}
