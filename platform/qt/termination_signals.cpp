#include "platform/qt/termination_signals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

int g_wakeFd = -1;                  // write end: the signal handler's way to the user-interface thread
std::atomic<bool> g_closing{false}; // the first signal has asked for the close
std::atomic<int> g_stops{0};        // SIGTERM and SIGINT received
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler's state must be lock-free");

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onTerminationSignal(int sig) {
    // A second SIGTERM or SIGINT is someone who does not want to wait. The hang-up that comes
    // with SIGTERM at logout and shutdown never cuts the close short, whichever of the two is
    // handled first (signals pending together are delivered lowest number first: SIGHUP).
    if (sig != SIGHUP && g_stops.fetch_add(1) >= 1) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    if (g_closing.exchange(true)) {
        return;
    }
    const int saved = errno;
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_wakeFd, &byte, 1);
    errno = saved;
}

} // namespace

void closeOnTerminationSignals(std::function<void()> close) {
    int fds[2];
    if (g_wakeFd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        return;
    }
    g_wakeFd = fds[1];
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[0], close] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        close();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The program must not end inside the request itself: the close runs right after it.
        QObject::connect(
            app, &QGuiApplication::commitDataRequest, app,
            [app, close](QSessionManager&) { QMetaObject::invokeMethod(app, close, Qt::QueuedConnection); },
            Qt::DirectConnection);
    }
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) {
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(sig, &action, nullptr);
    }
}

} // namespace platform
