#include "platform/crash_report.h"
#include "tests/support/temp_folder.h"

#include <csignal>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(CrashReport, NameCarriesTheLocalTime) {
    struct tm tm {};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 2;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 3;
    tm.tm_isdst = -1;
    EXPECT_EQ(platform::crashReportName(std::mktime(&tm)), "CrashDump2024_03_02_09_05_03.dmp");
}

// A child process crashes with the handler installed: it leaves a report named after the local
// time of the crash, holding the signal and a backtrace, and still dies by that signal.
TEST(CrashReport, AFatalSignalLeavesAReportAndEndsTheProcess) {
    vs::test::TempFolder dir;
    const std::time_t before = std::time(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::installCrashHandler(dir.path());
        raise(SIGILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGILL);

    std::vector<std::string> reports;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        reports.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(reports.size(), 1u);
    bool named = false;
    for (std::time_t t = before; t <= after; ++t) {
        named = named || reports[0] == platform::crashReportName(t);
    }
    EXPECT_TRUE(named) << reports[0];
    const std::string text = vs::test::readBytes(dir.file(reports[0]));
    EXPECT_EQ(text.rfind("fatal signal 04\nbacktrace:\n", 0), 0u) << text;
    EXPECT_GT(text.size(), 40u);
}

} // namespace
