// One playback program per user and data folder: a second start hands its request to the one that
// runs and ends; the running one takes it and comes to the front. So the live client's Playback
// button never piles programs on each other.
//
// The first program holds a lock file in the state folder (a program that died leaves no lock
// that counts) and listens on a local socket in a folder only the user can enter (the runtime
// folder, else the state folder), so another user can neither answer for it nor read what is
// asked. A request is one line of at most 4 KiB, read within 2 s.
#pragma once

#include "Quorvel/playback/start_request.h"

#include <QLockFile>
#include <QObject>
#include <functional>
#include <string>

class QLocalServer;

namespace quorvel {

class RunningInstance : public QObject {
public:
    // stateFolder: the data folder's state folder (what makes a program "the same").
    explicit RunningInstance(const std::string& stateFolder);
    ~RunningInstance() override;

    // True when this program is the first: it holds the lock until it ends.
    bool becomeFirst();
    // Hands the request to the first program; true when it took it (tried for up to 3 s, while
    // the first may still be starting).
    bool handOver(const StartRequest& request);
    // The first program listens for later starts; each request reaches onRequest on this thread.
    bool listen(std::function<void(const StartRequest&)> onRequest);

    const QString& socketPath() const { return socketPath_; }

private:
    QLockFile lock_;
    QString socketPath_;
    QLocalServer* server_ = nullptr;
    std::function<void(const StartRequest&)> onRequest_;
};

} // namespace quorvel
