// One playback program per user and data folder: a second start hands its request to the one that
// runs (over a local socket only this user can reach) and ends; the running one takes it and
// comes to the front. So the live client's Playback button never piles programs on each other.
#pragma once

#include "Quorvel/playback/start_request.h"

#include <QObject>
#include <functional>
#include <string>

class QLocalServer;

namespace quorvel {

class RunningInstance : public QObject {
public:
    // key: what makes a program "the same" (the data folder).
    explicit RunningInstance(const std::string& key);
    ~RunningInstance() override;

    // True when a program of the key runs and took the request (within a second).
    bool handOver(const StartRequest& request);
    // Listens for later starts; each request reaches onRequest on this thread.
    bool listen(std::function<void(const StartRequest&)> onRequest);

    const QString& name() const { return name_; }

private:
    QString name_;
    QLocalServer* server_ = nullptr;
    std::function<void(const StartRequest&)> onRequest_;
};

} // namespace quorvel
