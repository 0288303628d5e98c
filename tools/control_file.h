// The library's control file for one run of a tool.
//
// The library reads its control file once, at creation, from the path
// compiled into it; a host build compiles in a path inside its build tree.
// A tool that is given another control file, or hold settings, puts the
// composed file at that path for the moment of creation only, under an
// exclusive lock, and then puts back what was there.
#ifndef TK_TOOLS_CONTROL_FILE_H
#define TK_TOOLS_CONTROL_FILE_H

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace tktools {

// What a user asked for; -1 leaves a setting to the file.
struct ControlSettings {
    std::string file;                // a control file; empty: the build's enabling file
    int32_t keepFrames = -1;         // odKeepFrames
    int32_t keepFramesHigh = -1;     // odKeepFramesHighConfidence
    int32_t lowConfidenceHold = -1;  // lowConfidenceHold, hundredths

    bool Empty() const
    {
        return file.empty() && keepFrames < 0 && keepFramesHigh < 0 && lowConfidenceHold < 0;
    }
};

// The path of a shipped control file by its name ("default" or "tuned"):
// the installed copy beside the tool, else the checkout's; "" for any
// other name.
std::string ShippedControlFile(const std::string& name);

// --control, --keep-frames, --keep-frames-high and --low-confidence-hold,
// for every command that runs the library.
void AddControlOptions(CLI::App* command, ControlSettings* settings);

// The control file's text: the user's file (or the build's enabling file)
// with the settings appended as the last items of its AlgoControl element,
// where the library takes a key's last readable entry. False with a message
// when the file cannot be read, is empty (or blank) or has no AlgoControl
// element to extend.
bool ComposeControl(const ControlSettings& settings, std::string* xml, std::string* error);

// The path compiled into the library, and whether a tool may write there:
// only when it lies inside the build tree, never a user's or the device's.
const char* CompiledControlPath();
bool ControlPathWritable();

// Holds `xml` at the compiled-in path from Install until Restore (or the
// destructor), under a lock on a file beside it, so that two tools do not
// interleave their creations; the file that was there comes back.
class ControlFileSwap {
public:
    ControlFileSwap() = default;
    ~ControlFileSwap();
    ControlFileSwap(const ControlFileSwap&) = delete;
    ControlFileSwap& operator=(const ControlFileSwap&) = delete;

    bool Install(const std::string& xml, std::string* error);
    void Restore();

private:
    int mLockFd = -1;
    bool mInstalled = false;
    bool mHadFile = false;
    std::string mSaved;
};

}  // namespace tktools

#endif  // TK_TOOLS_CONTROL_FILE_H
