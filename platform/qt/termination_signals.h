// An orderly end on the signals that ask a program to stop: SIGTERM (kill, system shutdown, the
// session's end), SIGINT (Ctrl+C) and SIGHUP (the terminal closed). The first of them runs the
// program's own close on its user-interface thread, so everything it would do when the operator
// closes the main window happens (recordings closed and indexed, files saved). A second SIGTERM or
// SIGINT ends the process at once, by that signal; the SIGHUP that follows SIGTERM at logout does
// not. Signals the program was started to ignore stay ignored. The session manager's request to
// save before logout runs the same close, right after the request.
#pragma once

#include <functional>

namespace platform {

// Once, after the application object exists; `close` runs on the thread that called this.
void closeOnTerminationSignals(std::function<void()> close);

} // namespace platform
