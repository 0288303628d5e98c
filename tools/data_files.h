// Locating files that Debian packages ship, at run time.
#ifndef TK_TOOLS_DATA_FILES_H
#define TK_TOOLS_DATA_FILES_H

#include <string>
#include <vector>

namespace tktools {

bool FileExists(const std::string& path);

// The first of `knownPaths` that exists; otherwise the first file listed by
// `dpkg -L package` whose path ends in `suffix`; otherwise "".
std::string FindPackageFile(const std::string& package, const std::string& suffix,
                            const std::vector<std::string>& knownPaths);

}  // namespace tktools

#endif  // TK_TOOLS_DATA_FILES_H
