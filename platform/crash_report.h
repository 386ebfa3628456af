// A fatal-signal handler that writes a crash report (signal and backtrace) to
// "<folder>/CrashDump%4d_%02d_%02d_%02d_%02d_%02d.dmp" and then ends the process the way
// the signal would have. Everything the handler does is async-signal-safe.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT; reports go to folder.
void installCrashHandler(const std::string& folder);

// "CrashDump2024_03_02_09_05_03.dmp" for that local time.
std::string crashReportName(std::time_t when);

} // namespace platform
