#include "support/test_config.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace tktest {

const char* const kEnablingConfig =
    "<?xml version=\"1.0\"?>\n"
    "<MultiTrackingConfig>\n"
    "  <AlgoControl>\n"
    "    <item name=\"algoEnable\" value=\"1\"/>\n"
    "    <item name=\"multiScale\" value=\"1\"/>\n"
    "  </AlgoControl>\n"
    "</MultiTrackingConfig>\n";

bool ScopedControlFile::Writable()
{
    return strcmp(MULTITRACK_CONFIG_PATH, MULTITRACK_DEVICE_CONFIG_PATH) != 0;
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
        WriteFile(MULTITRACK_CONFIG_PATH, kEnablingConfig);
    }
}

std::string TempPath(const std::string& name)
{
    return std::string(MULTITRACK_TEST_TMP) + "/" + name;
}

std::string WriteFile(const std::string& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    return path;
}

}  // namespace tktest
