/*
 * Finds a file of an installed Debian package by trying the known paths first, which starts no
 * process, and asking dpkg only when none of them is a regular file.
 */
#include "tools/data_files.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

namespace tktools {

bool FileExists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string FindPackageFile(const std::string& package, const std::string& suffix,
                            const std::vector<std::string>& knownPaths)
{
    for (const std::string& path : knownPaths) {
        if (FileExists(path)) {
            return path;
        }
    }
    // Package names are fixed strings of ours; keep the shell out of it anyway.
    for (char c : package) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '+') {
            return std::string();
        }
    }
    std::string command = "dpkg -L " + package + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::string();
    }
    std::string found;
    char line[4096];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
            path.pop_back();
        }
        // The first match is kept, but the list is read to its end so that dpkg is not cut off
        // while writing. The size test comes first because a shorter path would make the start
        // position wrap around.
        if (found.empty() && path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            FileExists(path)) {
            found = path;
        }
    }
    pclose(pipe);
    return found;
}

}  // namespace tktools
