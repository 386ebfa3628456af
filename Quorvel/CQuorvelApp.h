// CQuorvelApp: the playback program's start and end: the libraries, the one dialog, and a close
// on kill, logout or shutdown that runs the dialog's own shutdown.
#pragma once

namespace quorvel {

class CQuorvelApp {
public:
    // Runs the program; returns its exit code. --play-newest plays the newest recording of the
    // first device when the window opens.
    int run(int argc, char** argv);
};

} // namespace quorvel
