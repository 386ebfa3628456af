/*
 * Serves one virtual device's control socket. ControlSocket binds a Unix-domain acceptor at
 * controlSocketPath(port), and each accepted connection becomes a ControlConnection. That
 * connection reads one kControl header and its command, passes the text to VirtualDevice::control,
 * writes one kControlResult and closes. The acceptor and every connection share a heap counter: it
 * is raised before a connection is made and lowered in that connection's destructor, and new
 * connections are dropped once kMaxConnections are live. Each pending handler holds a shared_ptr
 * to its connection, so the connection lives until its last read, write or timer handler has run.
 */
#include "control_socket.h"

#include "control_client.h"
#include "message.h"
#include "protocol.h"
#include "virtual_device.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace devsim {
namespace {

namespace proto = hl::proto;
using namespace std::chrono_literals;

// One command: its message within 5 s, the answer, the close.
class ControlConnection : public std::enable_shared_from_this<ControlConnection> {
public:
    ControlConnection(asio::local::stream_protocol::socket socket, VirtualDevice& device,
                      std::shared_ptr<std::atomic<int>> count)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), device_(device),
          count_(std::move(count)) {}
    // Undoes the count the acceptor took before making this connection, once the last handler has
    // let go of it.
    ~ControlConnection() { --*count_; }

    void start() {
        // The 5 s limit covers the whole exchange: when it fires it closes the socket, so any
        // pending read or write fails and goes on to end().
        timer_.expires_after(5s);
        timer_.async_wait([self = shared_from_this()](std::error_code ec) {
            if (!ec) {
                std::error_code ignored;
                self->socket_.close(ignored);
            }
        });
        asio::async_read(socket_, asio::buffer(header_),
                         [self = shared_from_this()](std::error_code ec, std::size_t) {
                             proto::Header h;
                             // Rejects a read error, a bad header, any type but kControl, or a
                             // length over kMaxControlText before command_ is sized, so a peer
                             // cannot make it allocate more than that limit.
                             if (ec || proto::decodeHeader(self->header_, h) != proto::HeaderError::None ||
                                 h.type != proto::kControl || h.length > proto::kMaxControlText) {
                                 self->end();
                                 return;
                             }
                             self->command_.resize(h.length);
                             asio::async_read(self->socket_, asio::buffer(self->command_),
                                              [self](std::error_code e, std::size_t) {
                                                  if (e) {
                                                      self->end();
                                                      return;
                                                  }
                                                  self->answer();
                                              });
                         });
    }

private:
    void answer() {
        std::string result = device_.control(command_);
        // Truncates the answer to the same kMaxControlText limit the command has.
        result.resize(std::min<std::size_t>(result.size(), proto::kMaxControlText));
        std::vector<std::uint8_t> reply(4 + result.size());
        // rfind at position 0 is a prefix test: an answer starting with "error:" gets code 1 and
        // anything else 0, which sendControl turns into its return values 1 and 0.
        const std::uint32_t code = result.rfind("error:", 0) == 0 ? 1 : 0;
        std::memcpy(reply.data(), &code, 4);
        std::memcpy(reply.data() + 4, result.data(), result.size());
        // Kept in a member so the buffer outlives the async_write that reads it.
        reply_ = makeMessage(proto::kControlResult, 0, reply.data(), reply.size());
        asio::async_write(socket_, asio::buffer(*reply_),
                          [self = shared_from_this()](std::error_code, std::size_t) { self->end(); });
    }
    // Cancelling the timer makes its handler run with an error and release its reference, so the
    // connection can be destroyed without waiting out the 5 s.
    void end() {
        std::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }

    asio::local::stream_protocol::socket socket_;
    asio::steady_timer timer_;
    VirtualDevice& device_;
    std::shared_ptr<std::atomic<int>> count_;
    std::uint8_t header_[proto::kHeaderSize] = {};
    std::string command_;
    Message reply_;
};

} // namespace

ControlSocket::ControlSocket(asio::io_context& io, VirtualDevice& device)
    : io_(io), device_(device), acceptor_(io) {}

// Closing the acceptor aborts the pending accept, and the socket file is removed only when open
// got as far as binding it.
ControlSocket::~ControlSocket() {
    std::error_code ignored;
    acceptor_.close(ignored);
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

bool ControlSocket::open(std::uint16_t port, std::string& error) {
    const std::string path = controlSocketPath(port, error);
    if (path.empty()) {
        return false;
    }
    // The TCP port is ours, so a socket there is one a devsim that ended left behind.
    struct stat st {};
    // Only a socket file is unlinked; any other kind of file at the path stays, and bind then
    // fails with an error.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        ::unlink(path.c_str());
    }
    std::error_code ec;
    acceptor_.open(asio::local::stream_protocol(), ec);
    if (!ec) {
        acceptor_.bind(asio::local::stream_protocol::endpoint(path), ec);
    }
    if (!ec) {
        // path_ is set right after bind, so even when listen fails the destructor removes the file
        // that bind made.
        path_ = path;
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + path + ": " + ec.message();
        return false;
    }
    accept();
    return true;
}

void ControlSocket::accept() {
    acceptor_.async_accept(
        asio::make_strand(io_), [this](std::error_code ec, asio::local::stream_protocol::socket socket) {
            if (ec == asio::error::operation_aborted) {
                return;
            }
            if (!ec) {
                // fetch_add returns the old count: with kMaxConnections 8, the ninth live
                // connection sees 8, takes its count back, and its socket is closed when it goes
                // out of scope.
                if (connections_->fetch_add(1) >= kMaxConnections) {
                    --*connections_;
                } else {
                    std::make_shared<ControlConnection>(std::move(socket), device_, connections_)->start();
                }
            }
            // Re-armed after every result but an abort, accept errors included.
            accept();
        });
}

} // namespace devsim
