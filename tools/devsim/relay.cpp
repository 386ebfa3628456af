/*
 * Bridges one accepted client to a virtual device's local port. A RelayBridge is shared-owned by
 * its own pending operations, so it lives only while a read, write, connect or timer wait holds
 * it. Control runs from start (read the connect request, look up the device, connect to it)
 * through answer (send the result) into two pump loops, one per direction. The timer in watch
 * enforces the deadline for the request and then the idle limit. closeBoth ends every pending
 * operation, and the last one to finish destroys the bridge, which gives its slot back to the
 * shared count.
 */
#include "relay.h"

#include "virtual_device.h"

#include <cstring>

namespace devsim {

namespace proto = hl::proto;
using namespace std::chrono_literals;

constexpr auto kRequestTime = 5s;
constexpr auto kIdleTime = 60s;

void RelayBridge::open(asio::ip::tcp::socket client, Lookup lookup, const Count& bridges) {
    // fetch_add returns the count before this client, so with 256 bridges open the 257th sees 256,
    // takes its increment back and is closed; the destructor makes the matching decrement for
    // every bridge that opened.
    if (bridges->fetch_add(1) >= kMaxBridges) {
        --*bridges;
        std::error_code ignored;
        client.close(ignored);
        return;
    }
    std::make_shared<RelayBridge>(std::move(client), std::move(lookup), bridges)->start();
}

RelayBridge::RelayBridge(asio::ip::tcp::socket client, Lookup lookup, Count bridges)
    : client_(std::move(client)), device_(client_.get_executor()), lookup_(std::move(lookup)),
      bridges_(std::move(bridges)), timer_(client_.get_executor()), up_(65536), down_(65536) {}

RelayBridge::~RelayBridge() {
    --*bridges_;
}

void RelayBridge::watch() {
    // Before bridging, one wait of kRequestTime closes the client if no request has been answered;
    // once bridged, the same timer wakes every 5 s to check the idle limit.
    timer_.expires_after(bridged_ ? 5s : kRequestTime);
    timer_.async_wait([self = shared_from_this()](std::error_code ec) {
        // A cancelled wait (from answer re-arming it, or from closeBoth) ends here without closing
        // anything.
        if (ec) {
            return;
        }
        if (!self->bridged_ || std::chrono::steady_clock::now() - self->lastCarried_ > kIdleTime) {
            self->closeBoth();
            return;
        }
        self->watch();
    });
}

void RelayBridge::start() {
    watch();
    // async_read completes only when the whole request_ buffer (header plus RelayConnectPayload)
    // has arrived, so a partial request just waits for the timer.
    asio::async_read(
        client_, asio::buffer(request_), [self = shared_from_this()](std::error_code ec, std::size_t) {
            if (ec) {
                self->closeBoth();
                return;
            }
            proto::Header header;
            if (proto::decodeHeader(self->request_, header) != proto::HeaderError::None ||
                header.type != proto::kRelayConnect) {
                self->closeBoth();
                return;
            }
            const auto request =
                proto::readStruct<proto::RelayConnectPayload>(self->request_ + proto::kHeaderSize);
            VirtualDevice* device = self->lookup_(proto::text(request.did));
            if (device == nullptr) {
                self->answer(proto::kRelayUnknownId);
                return;
            }
            if (device->rebooting()) {
                self->answer(proto::kRelayOffline);
                return;
            }
            // The device is reached on loopback at its configured port, so the bridge speaks the
            // device protocol to the same listener as any direct client.
            const asio::ip::tcp::endpoint to(asio::ip::address_v4::loopback(), device->config().port);
            self->device_.async_connect(
                to, [self](std::error_code e) { self->answer(e ? proto::kRelayOffline : proto::kRelayOk); });
        });
}

void RelayBridge::answer(std::uint32_t result) {
    // The reply is a kRelayResult header with a 4-byte body holding the result code, copied in
    // host byte order.
    proto::encodeHeader(reply_, proto::kRelayResult, 4, 0);
    std::memcpy(reply_ + proto::kHeaderSize, &result, 4);
    asio::async_write(client_, asio::buffer(reply_),
                      [self = shared_from_this(), result](std::error_code ec, std::size_t) {
                          // Any result other than kRelayOk closes both sides once the client has
                          // been told.
                          if (ec || result != proto::kRelayOk) {
                              self->closeBoth();
                              return;
                          }
                          self->bridged_ = true;
                          self->lastCarried_ = std::chrono::steady_clock::now();
                          // Cancelling ends the request-deadline wait, and watch then re-arms the
                          // timer in its bridged, idle-checking mode.
                          self->timer_.cancel();
                          self->watch();
                          self->pump(self->client_, self->device_, self->up_);
                          self->pump(self->device_, self->client_, self->down_);
                      });
}

void RelayBridge::pump(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to,
                       std::vector<std::uint8_t>& buffer) {
    // Each direction has one read outstanding at a time, and its buffer is reused only after the
    // write of the previous n bytes has finished; the captured references point to members that
    // stay alive because self is held.
    from.async_read_some(asio::buffer(buffer),
                         [self = shared_from_this(), &from, &to, &buffer](std::error_code ec, std::size_t n) {
                             if (ec) {
                                 self->closeBoth();
                                 return;
                             }
                             // Only reads refresh lastCarried_, so traffic in either direction
                             // keeps the bridge open.
                             self->lastCarried_ = std::chrono::steady_clock::now();
                             asio::async_write(to, asio::buffer(buffer.data(), n),
                                               [self, &from, &to, &buffer](std::error_code e, std::size_t) {
                                                   if (e) {
                                                       self->closeBoth();
                                                       return;
                                                   }
                                                   self->pump(from, to, buffer);
                                               });
                         });
}

// Both pumps and the timer may reach this; close errors are ignored, so repeated calls do no harm.
void RelayBridge::closeBoth() {
    std::error_code ignored;
    timer_.cancel();
    client_.close(ignored);
    device_.close(ignored);
}

} // namespace devsim
