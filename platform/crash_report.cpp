/*
 * Writes a crash report from inside a fatal-signal handler, then ends the process with the
 * signal's default action. installCrashHandler must run first: it copies the report folder and the
 * local UTC offset into globals, because the handler may only read prepared memory and make
 * async-signal-safe calls. The handler builds the file name with its own digit and date helpers
 * (putNumber, putText, civilFromDays, putName) instead of the library, then writes the signal
 * number and a backtrace. crashReportName gives the same name format through localtime_r, for code
 * outside a handler.
 */
#include "platform/crash_report.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// Only these signals get the handler; installCrashHandler walks this list.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Filled once by installCrashHandler and truncated to 4095 characters, so folder, slash and the
// 32-character name always fit in the handler's 4200-byte path.
char gFolder[4096];
// Read at install time because the handler cannot call localtime_r, so every later report uses
// this offset.
long gUtcOffsetSeconds = 0;

// Integer to decimal with a fixed width and leading zeros, no library call.
char* putNumber(char* p, long value, int width) {
    // Fills from the right and drops higher digits: value 7 with width 2 gives "07", and 2024 with
    // width 2 gives "24".
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

char* putText(char* p, const char* text) {
    while (*text != '\0') {
        *p++ = *text++;
    }
    return p;
}

// Civil date from days since 1970-01-01 (H. Hinnant's algorithm): no locale, no lock.
void civilFromDays(long z, long& y, long& m, long& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2 ? 1 : 0;
}

// The report's name for a local time given as seconds since the epoch plus the UTC offset.
char* putName(char* p, long local) {
    long y = 0;
    long m = 0;
    long d = 0;
    // Rounds toward minus infinity so times before the epoch still split right: local -1 gives
    // days -1 and seconds 86399, that is 23:59:59 of the day before.
    const long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const long seconds = local - days * 86400;
    civilFromDays(days, y, m, d);
    p = putText(p, "CrashDump");
    p = putNumber(p, y, 4);
    *p++ = '_';
    p = putNumber(p, m, 2);
    *p++ = '_';
    p = putNumber(p, d, 2);
    *p++ = '_';
    p = putNumber(p, seconds / 3600, 2);
    *p++ = '_';
    p = putNumber(p, seconds / 60 % 60, 2);
    *p++ = '_';
    p = putNumber(p, seconds % 60, 2);
    return putText(p, ".dmp");
}

void onFatalSignal(int signal) {
    // Saved and restored because open, write and backtrace may change errno for the interrupted
    // code.
    const int saved = errno;
    char path[4200];
    char* p = putText(path, gFolder);
    *p++ = '/';
    p = putName(p, static_cast<long>(time(nullptr)) + gUtcOffsetSeconds);
    *p = '\0';
    // O_EXCL never overwrites a report already made in the same second; if open fails, no report
    // is written but the process still ends below.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[64];
        char* q = putText(line, "fatal signal ");
        // Two digits, so a one-digit signal number is written with a leading zero.
        q = putNumber(q, signal, 2);
        q = putText(q, "\nbacktrace:\n");
        ssize_t ignored = write(fd, line, static_cast<std::size_t>(q - line));
        void* frames[64];
        const int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, fd);
        close(fd);
        (void)ignored;
    }
    errno = saved;
    // End the process as the signal would have, without this handler.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

std::string crashReportName(std::time_t when) {
    struct tm tm {};
    localtime_r(&when, &tm);
    char name[64];
    std::snprintf(name, sizeof name, "CrashDump%4d_%02d_%02d_%02d_%02d_%02d.dmp", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return name;
}

void installCrashHandler(const std::string& folder) {
    // snprintf stops at the buffer's end, so a longer folder is cut rather than overflowing
    // gFolder.
    std::snprintf(gFolder, sizeof gFolder, "%s", folder.c_str());
    const std::time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    gUtcOffsetSeconds = tm.tm_gmtoff;
    void* warmUp[1];
    backtrace(warmUp, 1); // loads what backtrace needs now, not inside the handler
    struct sigaction action {};
    action.sa_handler = &onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, so a second fatal signal raised inside
    // the handler ends the process.
    action.sa_flags = SA_RESETHAND;
    for (int s : kSignals) {
        sigaction(s, &action, nullptr);
    }
}

} // namespace platform
