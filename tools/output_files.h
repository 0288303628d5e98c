// Output files that appear only when complete: each is written under a
// temporary name in the output folder and renamed into place by Commit.
// Files not committed are removed.
#ifndef TK_TOOLS_OUTPUT_FILES_H
#define TK_TOOLS_OUTPUT_FILES_H

#include <string>
#include <vector>

namespace tktools {

// Creates a folder and its parents; false with a message on failure.
bool MakeFolders(const std::string& path, std::string* error);

class OutputFiles {
public:
    explicit OutputFiles(std::string folder) : mFolder(std::move(folder)) {}
    ~OutputFiles() { Discard(); }
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Creates the folder.
    bool Prepare(std::string* error);
    // The temporary path to write `name` to; the extension is kept last so
    // that writers that choose a container by extension still do.
    std::string Temporary(const std::string& name);
    std::string Final(const std::string& name) const { return mFolder + "/" + name; }
    // Names handed out by Temporary and not yet committed or discarded.
    const std::vector<std::string>& Names() const { return mNames; }
    // Renames every temporary file into place.
    bool Commit(std::string* error);
    // Removes the temporary files not yet committed.
    void Discard();

private:
    std::string mFolder;
    std::vector<std::string> mNames;
};

}  // namespace tktools

#endif  // TK_TOOLS_OUTPUT_FILES_H
