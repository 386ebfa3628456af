#include "Quorvel/running_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <unistd.h>

namespace quorvel {
namespace {

constexpr int kWaitMs = 1000;
constexpr qint64 kMaxRequestBytes = 4096;

} // namespace

RunningInstance::RunningInstance(const std::string& key) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256);
    name_ = QString("quorvel-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.toHex().left(16)));
}

RunningInstance::~RunningInstance() = default;

bool RunningInstance::handOver(const StartRequest& request) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kWaitMs)) {
        return false;
    }
    socket.write(request.encode());
    if (!socket.waitForBytesWritten(kWaitMs)) {
        return false;
    }
    // The running program answers once it took the request.
    return socket.waitForReadyRead(kWaitMs) && socket.read(2) == "ok";
}

bool RunningInstance::listen(std::function<void(const StartRequest&)> onRequest) {
    onRequest_ = std::move(onRequest);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket file left by a program that crashed: nobody answers on it.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            return false;
        }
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
                if (peer->bytesAvailable() > kMaxRequestBytes || !peer->canReadLine()) {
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
