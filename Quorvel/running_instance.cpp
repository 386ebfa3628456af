#include "Quorvel/running_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

constexpr int kWaitMs = 1000;
constexpr int kReplyMs = 5000;
constexpr int kHandOverTries = 3;
constexpr qint64 kMaxRequestBytes = 4096;
constexpr qsizetype kMaxSocketPath = 100; // a local socket's path holds 108 bytes

// A folder of the user's own that nobody else may enter.
bool isPrivateFolder(const QString& folder) {
    struct stat st {};
    return !folder.isEmpty() && ::lstat(QFile::encodeName(folder).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

RunningInstance::RunningInstance(const std::string& stateFolder)
    : lock_(QString::fromStdString(stateFolder) + "/quorvel.lock") {
    lock_.setStaleLockTime(0); // only a lock whose program died is stale, however old
    const QString state = QString::fromStdString(stateFolder);
    const QByteArray hash =
        QCryptographicHash::hash(state.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    socketPath_ = isPrivateFolder(runtime) ? runtime + "/quorvel-" + QString::fromLatin1(hash) + ".socket"
                                           : state + "/quorvel.socket";
    if (QFile::encodeName(socketPath_).size() > kMaxSocketPath) {
        socketPath_.clear(); // no socket can be made there: every start runs on its own
    }
}

RunningInstance::~RunningInstance() = default;

bool RunningInstance::becomeFirst() {
    if (socketPath_.isEmpty()) {
        return true;
    }
    QDir().mkpath(QFileInfo(lock_.fileName()).absolutePath());
    // Only a lock another program holds makes this one second: a lock that cannot be written
    // (a full disk, a folder without rights) lets it run on its own.
    return lock_.tryLock(0) || lock_.error() != QLockFile::LockFailedError;
}

bool RunningInstance::handOver(const StartRequest& request) {
    for (int attempt = 0; attempt < kHandOverTries && !socketPath_.isEmpty(); ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(kWaitMs)) {
            socket.write(request.encode());
            // The first program answers once it took the request (its window may be busy for a
            // moment).
            return socket.waitForBytesWritten(kWaitMs) && socket.waitForReadyRead(kReplyMs) &&
                   socket.read(2) == "ok";
        }
        QThread::msleep(kWaitMs); // the first one may not listen yet
    }
    return false;
}

bool RunningInstance::listen(std::function<void(const StartRequest&)> onRequest) {
    onRequest_ = std::move(onRequest);
    if (socketPath_.isEmpty() || !lock_.isLocked()) {
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Held by this program: a socket file still there was left by one that died.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            QPointer<QLocalSocket> guarded(peer);
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            // A peer that sends nothing whole in time is dropped; nothing beyond a request's
            // bound is read.
            QTimer::singleShot(kWaitMs * 2, peer, [guarded] {
                if (guarded) {
                    guarded->abort();
                }
            });
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > kMaxRequestBytes) {
                        peer->abort();
                    }
                    return;
                }
                const auto request = StartRequest::decode(peer->readLine(kMaxRequestBytes + 1));
                peer->write(request ? "ok" : "no");
                peer->flush();
                peer->disconnectFromServer();
                if (request && onRequest_) {
                    onRequest_(*request);
                }
            });
        }
    });
    return true;
}

} // namespace quorvel
