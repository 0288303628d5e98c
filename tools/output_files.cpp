/*
 * Creates an output folder and moves finished files into it. Temporary records a name and returns
 * a path, marked with the process id, for writing it; Commit renames what was written to the final
 * names, and Discard deletes it. Both rebuild the path from the recorded names, so the pattern
 * must stay the same in all three.
 */
#include "tools/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tktools {

bool MakeFolders(const std::string& path, std::string* error)
{
    if (path.empty()) {
        *error = "empty output folder name";
        return false;
    }
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b". A part that exists is
    // accepted here; the stat below then rejects a path that names a plain file.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') {
            continue;
        }
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = part + ": cannot create the folder (" + std::strerror(errno) + ")";
            return false;
        }
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = path + ": exists and is not a folder";
        return false;
    }
    return true;
}

bool OutputFiles::Prepare(std::string* error)
{
    return MakeFolders(mFolder, error);
}

std::string OutputFiles::Temporary(const std::string& name)
{
    mNames.push_back(name);
    return mFolder + "/.partial-" + std::to_string(getpid()) + "-" + name;
}

bool OutputFiles::Commit(std::string* error)
{
    for (const std::string& name : mNames) {
        std::string temporary = mFolder + "/.partial-" + std::to_string(getpid()) + "-" + name;
        if (access(temporary.c_str(), F_OK) != 0) {
            continue;  // never written (an optional output left out)
        }
        if (std::rename(temporary.c_str(), Final(name).c_str()) != 0) {
            *error = Final(name) + ": cannot move the finished file into place (" +
                     std::strerror(errno) + ")";
            // The names stay recorded, so a later Discard still removes the files not yet renamed.
            return false;
        }
    }
    mNames.clear();
    return true;
}

void OutputFiles::Discard()
{
    for (const std::string& name : mNames) {
        std::string temporary = mFolder + "/.partial-" + std::to_string(getpid()) + "-" + name;
        unlink(temporary.c_str());
    }
    mNames.clear();
}

}  // namespace tktools
