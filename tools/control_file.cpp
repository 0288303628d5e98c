/*
 * Builds the text of a tracking control file and holds it at the path compiled into the library
 * for a limited time. The text comes from a named file, the file at the compiled-in path or a
 * built-in text, and ComposeControl splices the command line's settings into it. ControlFileSwap
 * then takes a lock, saves what stood at that path and renames the new text into place. Restore
 * undoes these steps in reverse, so the library has to be created between Install and Restore.
 */
#include "tools/control_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "config/multitracking_config.h"

#ifndef MULTITRACK_CONFIG_PATH
// Used only when the build defines no path of its own. Install writes to this same path, so both
// sides have to be built with one value.
#define MULTITRACK_CONFIG_PATH "/chip_prod/etc/camera/multitrack/MultiTrackingConfig.xml"
#endif
#ifndef MULTITRACK_CONFIG_WRITABLE
// With 0, Install refuses before it touches the file system; a build has to opt in to being
// rewritten.
#define MULTITRACK_CONFIG_WRITABLE 0
#endif

namespace tktools {
namespace {

// What a host build switches tracking on with when it has no file of its own.
const char* const ENABLING_CONTROL =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<MultiTrackingConfig>\n"
    "    <AlgoControl>\n"
    "        <item name=\"algoEnable\" value=\"1\"/>\n"
    "        <item name=\"multiScale\" value=\"1\"/>\n"
    "    </AlgoControl>\n"
    "</MultiTrackingConfig>\n";

// An empty file counts as read, with empty text: copying no characters sets the fail bit on
// `buffer`, not on `in`. ComposeControl relies on this to tell an empty file from an unreadable
// one.
bool ReadWhole(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return !in.bad();
}

// Writes next to `path` and renames over it, so that a reader never sees
// half a file.
bool WriteReplacing(const std::string& path, const std::string& text, std::string* error)
{
    // The same folder keeps the rename within one file system, which it needs in order to replace
    // the file in one step.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffered text, so a full disk shows in the stream's state before the
        // rename rather than after it.
        out.close();
        if (!out) {
            *error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// A negative value means the user gave no setting, and nothing is added. 0 is a real value and is
// written: keepFrames 0 yields an item with value 0, which differs from leaving the key to the
// file.
void AppendItem(std::string* items, const char* name, int32_t value)
{
    if (value >= 0) {
        *items += std::string("        <item name=\"") + name + "\" value=\"" +
                  std::to_string(value) + "\"/>\n";
    }
}

bool IsFile(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes while a folder does not.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder of the running executable, "" when it cannot be told.
std::string ExecutableFolder()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return "";
    }
    // readlink adds no terminator, so the string is built from the returned length.
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

}  // namespace

std::string ShippedControlFile(const std::string& name)
{
    if (name != "default" && name != "tuned") {
        return "";
    }
    // Installed: share/multitracking[/tuned] beside the tool's bin folder;
    // in a build tree: the checkout's own files.
    const std::string folder = ExecutableFolder();
    // From /opt/kit/bin, "tuned" gives
    // /opt/kit/bin/../share/multitracking/tuned/MultiTrackingConfig.xml.
    const std::string installed = folder + "/../share/multitracking" +
                                  (name == "tuned" ? "/tuned" : "") + "/MultiTrackingConfig.xml";
    // An empty folder would turn the candidate into a path from the root, so it is ruled out
    // first.
    if (!folder.empty() && IsFile(installed)) {
        return installed;
    }
    // This path is returned without a check that it exists; the --control option does that check
    // itself.
    return name == "tuned" ? MULTITRACK_TUNED_CONTROL_FILE : MULTITRACK_DEFAULT_CONTROL_FILE;
}

void AddControlOptions(CLI::App* command, ControlSettings* settings)
{
    command
        ->add_option("--control", settings->file,
                     "Control file the library is created with: a path, or default or tuned "
                     "for the shipped ones (default: the one compiled in)")
        ->transform(CLI::Validator(
            [](std::string& value) -> std::string {
                // The shipped names win over files of the same name in the working folder; ./tuned
                // still reaches such a file.
                const std::string shipped = ShippedControlFile(value);
                if (!shipped.empty()) {
                    value = shipped;
                }
                // CLI11 takes an empty string as success and any other as the error to show.
                return IsFile(value) ? "" : "File does not exist: " + value;
            },
            "FILE|default|tuned"));
    // The ranges start at 0, so -1 cannot be typed and stays the mark of an option left out.
    command
        ->add_option("--keep-frames", settings->keepFrames,
                     "Tracker-only frames a target is carried before it is given up "
                     "(odKeepFrames; the library's default 10)")
        ->check(CLI::Range(0, Tracking::MAX_OD_KEEP_FRAMES));
    command
        ->add_option("--keep-frames-high", settings->keepFramesHigh,
                     "The same while its confidence is above 0.618 "
                     "(odKeepFramesHighConfidence; default 15)")
        ->check(CLI::Range(0, Tracking::MAX_OD_KEEP_FRAMES));
    command
        ->add_option("--low-confidence-hold", settings->lowConfidenceHold,
                     "Hold a target's box in tracker-only frames whose confidence is below N "
                     "hundredths (lowConfidenceHold; default 0, off)")
        ->check(CLI::Range(0, Tracking::MAX_LOW_CONFIDENCE_HOLD));
}

const char* CompiledControlPath()
{
    return MULTITRACK_CONFIG_PATH;
}

bool ControlPathWritable()
{
    // Only the build's own file: a path the user compiled in stays theirs.
    return MULTITRACK_CONFIG_WRITABLE != 0;
}

// A named file that cannot be read is an error, while an unreadable compiled-in path falls back to
// the built-in text. `xml` is written only on success.
bool ComposeControl(const ControlSettings& settings, std::string* xml, std::string* error)
{
    std::string text;
    if (!settings.file.empty()) {
        if (!ReadWhole(settings.file, &text)) {
            *error = "cannot read the control file " + settings.file;
            return false;
        }
        // The library would take an empty file for a missing one and run
        // on its defaults, which is not what naming a file asks for.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
            *error = "the control file " + settings.file + " is empty";
            return false;
        }
    } else if (!ReadWhole(CompiledControlPath(), &text)) {
        text = ENABLING_CONTROL;
    }
    std::string items;
    AppendItem(&items, "odKeepFrames", settings.keepFrames);
    AppendItem(&items, "odKeepFramesHighConfidence", settings.keepFramesHigh);
    AppendItem(&items, "lowConfidenceHold", settings.lowConfidenceHold);
    if (!items.empty()) {
        // The closing bracket is left out of the search so that blanks before it do not matter.
        // Inserting at this point puts the new items after those already in the element.
        const size_t close = text.find("</AlgoControl");
        if (close == std::string::npos) {
            *error = "the control file " +
                     (settings.file.empty() ? std::string(CompiledControlPath()) : settings.file) +
                     " has no <AlgoControl> ... </AlgoControl> element to add the settings to";
            return false;
        }
        text.insert(close, items);
    }
    *xml = text;
    return true;
}

ControlFileSwap::~ControlFileSwap()
{
    Restore();
}

// Waits while another tool holds the lock. A second Install needs a Restore first: flock on a
// fresh descriptor would wait for the lock that the earlier one still holds.
bool ControlFileSwap::Install(const std::string& xml, std::string* error)
{
    if (!ControlPathWritable()) {
        *error = std::string("this build reads the control file ") + CompiledControlPath() +
                 ", outside its build tree, which a tool never rewrites; configure a host build "
                 "with -DMULTITRACK_CONFIG_PATH=<build folder>/etc/MultiTrackingConfig.xml to "
                 "try another";
        return false;
    }
    const std::string path = CompiledControlPath();
    const std::string lockPath = path + ".lock";
    // The lock sits on a separate file because the rename gives the control file a new inode, and
    // a lock on the old one would exclude nobody.
    mLockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (mLockFd < 0 || flock(mLockFd, LOCK_EX) != 0) {
        *error = "cannot lock " + lockPath + ": " + std::strerror(errno);
        Restore();
        return false;
    }
    // Read under the lock, so that the saved text is not another tool's temporary one.
    mHadFile = ReadWhole(path, &mSaved);
    if (!WriteReplacing(path, xml, error)) {
        // mInstalled is still false here, so this only releases the lock and leaves the control
        // file alone.
        Restore();
        return false;
    }
    mInstalled = true;
    return true;
}

// Can be called repeatedly, as the destructor does after an explicit call: the flags and the
// descriptor are reset.
void ControlFileSwap::Restore()
{
    if (mInstalled) {
        std::string ignored;
        if (mHadFile) {
            WriteReplacing(CompiledControlPath(), mSaved, &ignored);
        } else {
            std::remove(CompiledControlPath());
        }
        mInstalled = false;
    }
    mHadFile = false;
    mSaved.clear();
    // The lock goes last, once the old file is back. The lock file stays on disk, since removing
    // it would let a waiting tool and a newcomer lock different inodes.
    if (mLockFd >= 0) {
        close(mLockFd);
        mLockFd = -1;
    }
}

}  // namespace tktools
