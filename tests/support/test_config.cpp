/*
 * Swaps the control file on disk around a test and hands out scratch paths. Constructor and
 * destructor both ask Writable() first, so where the path must not be written neither touches it.
 * The state is the file itself, not the object: the earlier contents are not saved, and whichever
 * object ends first puts the enabling text back.
 */
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tktest {

const char* const ENABLING_CONFIG =
    "<?xml version=\"1.0\"?>\n"
    "<MultiTrackingConfig>\n"
    "  <AlgoControl>\n"
    "    <item name=\"algoEnable\" value=\"1\"/>\n"
    "    <item name=\"multiScale\" value=\"1\"/>\n"
    "  </AlgoControl>\n"
    "</MultiTrackingConfig>\n";

bool ScopedControlFile::Writable()
{
    return MULTITRACK_CONFIG_WRITABLE != 0;
}

ScopedControlFile::ScopedControlFile(const std::string& contents, bool present)
{
    if (!Writable()) {
        return;
    }
    if (present) {
        WriteFile(MULTITRACK_CONFIG_PATH, contents);
    } else {
        std::remove(MULTITRACK_CONFIG_PATH);
    }
}

ScopedControlFile::~ScopedControlFile()
{
    if (Writable()) {
        WriteFile(MULTITRACK_CONFIG_PATH, ENABLING_CONFIG);
    }
}

std::string TempPath(const std::string& name)
{
    // Each test runs in a process of its own, several at once: a folder per
    // test keeps their scratch files apart.
    std::string folder = "shared";
    if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info()) {
        folder = std::string(test->test_suite_name()) + "." + test->name();
        // Parameterised tests have slashes in their names, which would nest folders:
        // All/Suite.Runs/0 becomes All_Suite.Runs_0.
        for (char& c : folder) {
            if (c == '/') {
                c = '_';
            }
        }
    }
    const std::string dir = std::string(MULTITRACK_TEST_TMP) + "/" + folder;
    std::error_code ignored;
    // The error_code overload does not throw, and a folder that already exists is no error.
    std::filesystem::create_directories(dir, ignored);
    return dir + "/" + name;
}

std::string WriteFile(const std::string& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    return path;
}

}  // namespace tktest
