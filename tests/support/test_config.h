// Writes the control file that the library under test reads at creation.
#ifndef TK_TESTS_SUPPORT_TEST_CONFIG_H
#define TK_TESTS_SUPPORT_TEST_CONFIG_H

#include <string>

namespace tktest {

// A control file that switches tracking on.
extern const char* const kEnablingConfig;

// Replaces the compiled-in control file with `contents` for the life of the
// object (an empty optional-like flag `present` false removes it), then puts
// the enabling file back. Skips the test when the build compiled the device
// path in, which a test must never write.
class ScopedControlFile {
public:
    explicit ScopedControlFile(const std::string& contents, bool present = true);
    ~ScopedControlFile();
    static bool Writable();
};

// A scratch file path under the test build's folder.
std::string TempPath(const std::string& name);
// Writes a file; returns its path.
std::string WriteFile(const std::string& path, const std::string& contents);

}  // namespace tktest

#endif  // TK_TESTS_SUPPORT_TEST_CONFIG_H
