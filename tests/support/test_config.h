// Writes the control file that the library under test reads at creation.
#ifndef TK_TESTS_SUPPORT_TEST_CONFIG_H
#define TK_TESTS_SUPPORT_TEST_CONFIG_H

#include <string>

namespace tktest {

// A control file that switches tracking on.
extern const char* const ENABLING_CONFIG;

// Replaces the compiled-in control file with `contents` for the life of the
// object (an empty optional-like flag `present` false removes it), then puts
// the enabling file back. Does nothing, and Writable() is false, when the
// compiled-in path lies outside the build tree (the device path or a user's
// file), which a test must never write; the tests that need it skip.
class ScopedControlFile {
public:
    explicit ScopedControlFile(const std::string& contents, bool present = true);
    ~ScopedControlFile();
    static bool Writable();
};

// A scratch file path in the running test's own folder under the test
// build's folder.
std::string TempPath(const std::string& name);
// Writes a file; returns its path.
std::string WriteFile(const std::string& path, const std::string& contents);

}  // namespace tktest

#endif  // TK_TESTS_SUPPORT_TEST_CONFIG_H
