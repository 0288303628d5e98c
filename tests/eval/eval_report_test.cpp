// Built only when the evaluation library is part of the build (host tools on).
#if defined(MULTITRACK_HAVE_EVAL)
#include "tools/eval/eval_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tkeval {
namespace {

// A committed report must not carry the paths of the machine it ran on.
TEST(EvalReportPath, InsideTheProjectRelativeElsewhereAsGiven)
{
    struct Case {
        const char* path;
        const char* shown;
    } const cases[] = {
        {"/src/proj/build/report-work", "build/report-work"},
        {"/src/proj/./build/../docs/report/", "docs/report/"},
        {"/src/proj/docs/report-tuned/MultiTrackingConfig.xml",
         "docs/report-tuned/MultiTrackingConfig.xml"},
        {"/elsewhere/report-work", "/elsewhere/report-work"},
        {"/src/project-b/work", "/src/project-b/work"},
        {"/src/proj/../other/work", "/src/proj/../other/work"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReportPath(c.path, "/src/proj"), c.shown) << c.path;
    }
    // A relative path is taken from the working folder.
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(ReportPath("build/w", cwd), "build/w");
    EXPECT_EQ(ReportPath("build/w", cwd + "/build"), "w");
}

}  // namespace
}  // namespace tkeval
#endif
