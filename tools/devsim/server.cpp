/*
 * Sets up and tears down the simulated devices' network side. start() loads the shared clip
 * library, then binds a loopback TCP listener and a control socket for each configured device,
 * then the relay listener and the UDP discovery socket. It writes each bound port back into the
 * options, arms the accept and receive loops that re-arm themselves, and only then runs the
 * io_context on the network threads. With the ONVIF option it adds one RTSP face shared by all
 * cameras and one ONVIF face per device, each wired to its device through callbacks. stop()
 * unwinds these pieces in dependency order.
 */
#include "server.h"

#include <csignal>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "auth.h"
#include "discovery.h"
#include "protocol.h"
#include "relay.h"
#include "session.h"

namespace devsim {
namespace {

// Threads that run io_ together; work for one connection is serialised by that connection's
// strand, so more threads only add parallelism between connections.
constexpr int kNetworkThreads = 2;

std::unique_ptr<asio::ip::tcp::acceptor> listen(asio::io_context& io, std::uint16_t port,
                                                std::string& error) {
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io);
    const asio::ip::tcp::endpoint at(asio::ip::address_v4::loopback(), port);
    std::error_code ec;
    acceptor->open(at.protocol(), ec);
    if (!ec) {
        acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor->bind(at, ec);
    }
    if (!ec) {
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
        return nullptr;
    }
    return acceptor;
}

} // namespace

Server::Server(ServerOptions options) : options_(std::move(options)) {}

Server::~Server() {
    stop();
}

// The steps run in order and stop at the first failure, returning false with error set; whatever
// was built by then stays in the members for stop() and the destructor to release.
bool Server::start(std::string& error) {
    if (!hl::auth::initialise()) {
        error = "libsodium cannot be initialised";
        return false;
    }
    av_log_set_level(AV_LOG_ERROR);
    // The clips are loaded once and passed by reference to every device; clips_ is declared before
    // devices_, so it is destroyed after them.
    if (!clips_.load(options_.dataFolder, options_.clipSeconds, error)) {
        return false;
    }
    for (auto& config : options_.devices) {
        auto acceptor = listen(io_, config.port, error);
        if (!acceptor) {
            return false;
        }
        // config is a reference into options_.devices, so the bound port (for example 0 in, 41234
        // out) is visible through options(), and the VirtualDevice and ControlSocket built next
        // see the real port.
        config.port = acceptor->local_endpoint().port(); // port 0 asks for any free port
        acceptors_.push_back(std::move(acceptor));
        devices_.push_back(
            std::make_unique<VirtualDevice>(config, options_.load, options_.dataFolder, clips_));
        // A device without a TLS context cannot serve sessions, so start fails here, before any
        // accept loop is armed, with the device's own key error text.
        if (devices_.back()->tls() == nullptr) {
            error = config.name + ": " + devices_.back()->keyError();
            return false;
        }
        // The control socket is opened with the device's bound port, so it can only be created
        // after the listen above has resolved port 0.
        controls_.push_back(std::make_unique<ControlSocket>(io_, *devices_.back()));
        if (!controls_.back()->open(config.port, error)) {
            return false;
        }
    }
    relay_ = listen(io_, options_.relayPort, error);
    if (!relay_) {
        return false;
    }
    options_.relayPort = relay_->local_endpoint().port();
    // Discovery is a UDP socket on loopback; reuse_address is set before bind, and the same ec
    // chain as listen() gives one error text for any failed step.
    discovery_ = std::make_unique<asio::ip::udp::socket>(io_);
    std::error_code ec;
    discovery_->open(asio::ip::udp::v4(), ec);
    if (!ec) {
        discovery_->set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        discovery_->bind(asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), options_.discoveryPort),
                         ec);
    }
    if (ec) {
        error = "cannot answer discovery on 127.0.0.1:" + std::to_string(options_.discoveryPort) + ": " +
                ec.message();
        return false;
    }
    options_.discoveryPort = discovery_->local_endpoint().port();
    // The loops are armed before any thread runs io_, so run() always has pending work and does
    // not return at once.
    for (std::size_t i = 0; i < acceptors_.size(); ++i) {
        accept(i);
    }
    acceptRelay();
    receiveProbe();
    for (int i = 0; i < kNetworkThreads; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
    // ONVIF starts after the network threads are already running; if it fails, start returns false
    // and the running threads are left for stop() to join.
    return !options_.onvif.enabled || startOnvif(error);
}

// Builds one RtspFace for all cameras from callbacks indexed by camera number (video source, audio
// source, talk sink, credentials, recordings). It then builds one OnvifFace per device and finally
// a WS-Discovery responder that lists every face. Every bound port is written back into options_.
bool Server::startOnvif(std::string& error) {
    OnvifOptions& o = options_.onvif;
    rtsp_ = std::make_unique<RtspFace>(
        static_cast<int>(devices_.size()),
        [this](int camera, int type) {
            // A stream type is served only if its bit is set in streamMask; with mask 0b0101, type
            // 1 tests 0b0010 and gets null, while type 2 tests 0b0100 and gets the publisher.
            const auto mask = options_.devices[static_cast<std::size_t>(camera)].streamMask;
            return (mask & (1u << type)) != 0 ? &devices_[static_cast<std::size_t>(camera)]->video(type)
                                              : nullptr;
        },
        [this](int camera) -> Publisher* { return &devices_[static_cast<std::size_t>(camera)]->audio(); },
        [this](int camera, const std::int16_t* pcm, std::size_t samples) {
            devices_[static_cast<std::size_t>(camera)]->talk().appendPcm(pcm, samples);
        },
        [this](int camera) {
            const DeviceConfig& d = options_.devices[static_cast<std::size_t>(camera)];
            return std::pair<std::string, std::string>(d.user, d.password);
        });
    rtsp_->setRecordings(
        [this](int camera) { return &devices_[static_cast<std::size_t>(camera)]->recordings(); });
    if (!rtsp_->start(o.rtspPort)) {
        error = "cannot serve RTSP on 127.0.0.1 from port " + std::to_string(o.rtspPort);
        return false;
    }
    o.rtspPort = rtsp_->port();
    std::vector<DiscoverableCamera> discoverable;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        DeviceConfig& d = options_.devices[i];
        OnvifFaceConfig face;
        face.name = d.name;
        face.user = d.user;
        face.password = d.password;
        face.streamMask = d.streamMask;
        face.h265 = d.h265;
        // HTTP ports are consecutive from httpPort (8080 gives camera 0 port 8080 and camera 1
        // port 8081); httpPort 0 lets each face pick any free port.
        face.httpPort = o.httpPort == 0 ? 0 : static_cast<std::uint16_t>(o.httpPort + i);
        face.rtspBase = rtsp_->cameraBase(static_cast<int>(i));
        face.replayUri = rtsp_->replayUri(static_cast<int>(i));
        VirtualDevice* device = devices_[i].get();
        // The camera callbacks capture the raw device pointer; devices_ outlive the faces because
        // stop() clears onvifFaces_ long before the Server's members are destroyed.
        face.camera.ptz = [device](int command) { device->ptz(command); };
        // Zoom goes through the same picture-set parameter as native clients, as two int32 values
        // {kSetZoom, direction}, so both protocols change the device through one setParam path.
        face.camera.zoom = [device](int direction) {
            const std::int32_t setting[2] = {hl::proto::kSetZoom, direction};
            device->setParam(hl::proto::kParamPictureSet, reinterpret_cast<const std::uint8_t*>(setting),
                             sizeof setting);
        };
        face.camera.setPicture = [device](int setting, int level) {
            const std::int32_t value[2] = {setting, level};
            device->setParam(hl::proto::kParamPictureSet, reinterpret_cast<const std::uint8_t*>(value),
                             sizeof value);
        };
        face.camera.pictureLevels = [device] {
            const PictureSettings p = device->pictureState(0, 0).picture;
            return std::array<int, 3>{p.brightness, p.contrast, p.saturation};
        };
        // Reads the device's time parameter. If it cannot be turned into UTC, the host's current
        // time is used instead, while the device's stored zone offset is kept.
        face.camera.clock = [device] {
            const auto t = hl::proto::readStruct<hl::proto::DeviceTimePayload>(
                device->getParam(hl::proto::kParamTime, {}).data());
            return std::pair<std::time_t, int>(hl::proto::utcOfDeviceTime(t).value_or(std::time(nullptr)),
                                               t.utcOffsetMinutes);
        };
        // Reports success only when setParam answers kParamDone.
        face.camera.setClock = [device](std::time_t utc, int zoneMinutes) {
            const hl::proto::DeviceTimePayload t = hl::proto::deviceTimeOf(utc, zoneMinutes);
            return device->setParam(hl::proto::kParamTime, reinterpret_cast<const std::uint8_t*>(&t),
                                    sizeof t) == hl::proto::kParamDone;
        };
        // The presets table has one byte per preset starting at byte 40, and nonzero means stored.
        // The loop stops at 16 entries or at the table's end, so a 45-byte table fills presets 0
        // to 4 and leaves the rest false.
        face.camera.storedPresets = [device] {
            const std::vector<std::uint8_t> table = device->getParam(hl::proto::kParamPresets, {});
            std::array<bool, 16> stored{};
            for (std::size_t p = 0; p < stored.size() && 40 + p < table.size(); ++p) {
                stored[p] = table[40 + p] != 0;
            }
            return stored;
        };
        face.camera.recordings = [device] {
            std::vector<RecordedSpan> spans;
            for (const Recording& r : device->recordings().all()) {
                spans.push_back({r.start, r.clip->seconds});
            }
            return spans;
        };
        // Each face is started before the next one is built; on failure, the faces already started
        // stay in onvifFaces_ until stop().
        onvifFaces_.push_back(std::make_unique<OnvifFace>(face));
        if (!onvifFaces_.back()->start()) {
            error = "cannot serve ONVIF on 127.0.0.1:" + std::to_string(face.httpPort);
            return false;
        }
        d.onvifPort = onvifFaces_.back()->port();
        d.rtspPort = rtsp_->port(static_cast<int>(i));
        // The listeners capture raw face and RTSP pointers, which is why stop() clears every
        // device's listeners before it destroys the faces and rtsp_.
        device->setEventListener(
            [face = onvifFaces_.back().get()](std::uint16_t code) { face->notify(code); });
        // "drop" disconnects this camera's RTSP clients, "password" makes RTSP refuse it, and
        // "none" lifts the refusal; the RTSP face ignores any other fault name.
        device->setFaultListener(
            [rtsp = rtsp_.get(), camera = static_cast<int>(i)](const std::string& fault) {
                if (fault == "drop") {
                    rtsp->dropClients(camera);
                } else if (fault == "password" || fault == "none") {
                    rtsp->setRefusing(camera, fault == "password");
                }
            });
        char endpoint[64];
        // Endpoint ids differ only in the last 12 hex digits, which hold i + 1: camera 0 ends in
        // 000000000001. %zx matches the size_t index.
        std::snprintf(endpoint, sizeof endpoint, "urn:uuid:d5e7517a-0000-4000-8000-%012zx", i + 1);
        discoverable.push_back({endpoint, onvifFaces_.back()->deviceServiceUrl(), d.name, "devsim"});
    }
    wsDiscovery_ = std::make_unique<WsDiscoveryResponder>(std::move(discoverable));
    if (!wsDiscovery_->start(o.wsDiscoveryPort)) {
        error = "cannot answer WS-Discovery on 127.0.0.1:" + std::to_string(o.wsDiscoveryPort);
        return false;
    }
    o.wsDiscoveryPort = wsDiscovery_->port();
    return true;
}

// Each accepted socket gets a fresh strand. operation_aborted means the acceptor was closed, which
// ends the loop; any other error only skips that connection and re-arms. A rebooting device
// refuses connections by closing them at once. A Session keeps itself alive through the shared
// pointers its handlers capture.
void Server::accept(std::size_t index) {
    acceptors_[index]->async_accept(
        asio::make_strand(io_), [this, index](std::error_code ec, asio::ip::tcp::socket socket) {
            if (ec == asio::error::operation_aborted) {
                return;
            }
            if (!ec) {
                VirtualDevice& device = *devices_[index];
                if (device.rebooting()) {
                    std::error_code ignored;
                    socket.close(ignored);
                } else {
                    std::make_shared<Session>(device, std::move(socket), *device.tls())->start();
                }
            }
            accept(index);
        });
}

// Each relay connection is handed to RelayBridge together with a lookup by DID and the shared
// bridges_ counter; the loop re-arms after every connection except on abort.
void Server::acceptRelay() {
    relay_->async_accept(asio::make_strand(io_), [this](std::error_code ec, asio::ip::tcp::socket socket) {
        if (ec == asio::error::operation_aborted) {
            return;
        }
        if (!ec) {
            RelayBridge::open(
                std::move(socket), [this](const std::string& did) { return deviceByDid(did); }, bridges_);
        }
        acceptRelay();
    });
}

// Only one receive is outstanding at a time, so probeBuffer_ and probeFrom_ are reused without
// overlap. A probe with an empty DID is answered by every device; a probe with a DID is answered
// only by devices whose DID matches. Devices in relay-only mode or rebooting never answer. Each
// answer is sent synchronously to the prober, and send errors are ignored.
void Server::receiveProbe() {
    discovery_->async_receive_from(
        asio::buffer(probeBuffer_), probeFrom_, [this](std::error_code ec, std::size_t n) {
            if (ec == asio::error::operation_aborted) {
                return;
            }
            if (!ec) {
                if (const auto probe = hl::parseProbe(probeBuffer_, n)) {
                    const std::string wanted = hl::proto::text(probe->did);
                    for (const auto& d : devices_) {
                        if (d->faults().relayOnly || d->rebooting() ||
                            (!wanted.empty() && wanted != d->config().did)) {
                            continue;
                        }
                        const auto answer = hl::makeAnswer(probe->nonce, "127.0.0.1", d->config().port,
                                                           d->config().did, d->name());
                        std::error_code ignored;
                        discovery_->send_to(asio::buffer(&answer, sizeof answer), probeFrom_, 0, ignored);
                    }
                }
            }
            receiveProbe();
        });
}

// Linear search that returns the first device with this DID, or null when none matches.
VirtualDevice* Server::deviceByDid(const std::string& did) {
    for (const auto& d : devices_) {
        if (d->config().did == did) {
            return d.get();
        }
    }
    return nullptr;
}

// Compares against config().port, which holds the bound port only after start() has written it
// back.
VirtualDevice* Server::deviceByPort(std::uint16_t port) {
    for (const auto& d : devices_) {
        if (d->config().port == port) {
            return d.get();
        }
    }
    return nullptr;
}

// sigwait takes a signal only if it is blocked in every thread, so SIGINT and SIGTERM must be
// blocked before start() creates the network threads; the signal number received is not used.
void Server::waitForSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int signal = 0;
    sigwait(&set, &signal);
}

void Server::stop() {
    // The standard face takes frames from the sources: it ends first.
    wsDiscovery_.reset();
    // The listeners point at faces and at rtsp_, so they are emptied before those objects are
    // destroyed.
    for (auto& d : devices_) {
        d->setEventListener({});
        d->setFaultListener({});
    }
    onvifFaces_.clear();
    rtsp_.reset();
    // The sources post frames to the sessions: they end before the network threads do.
    for (auto& d : devices_) {
        d->stopSources();
    }
    // io_.stop() makes run() return in every thread even while accepts and receives are still
    // pending; the joins then guarantee that no handler runs afterwards.
    io_.stop();
    for (auto& t : threads_) {
        t.join();
    }
    threads_.clear();
    controls_.clear(); // (their sockets' files go with them)
}

} // namespace devsim
