// The dialog's line to the device: parameter requests through Haldenlink, each with an answer of
// its own (so the live client's handlers on the same connection are never taken away), delivered
// on the user-interface thread. Every request ends with an answer within its time (also when the
// connection is destroyed under it, which ends its requests without a word from the library).
// Requests still on their way when the channel goes are cancelled: no answer follows, whatever the
// device does.
#pragma once

#include "device_parameters.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tessaly {

class ParameterChannel : public QObject {
public:
    struct Answer {
        int status = 0; // 0 answered, -1 no answer in time, -2 connection lost, -3 could not be sent
        int result = 0; // of a setting: 0 done, 1 unknown, 2 refused
        Bytes data;     // of a reading
    };
    using Handler = std::function<void(const Answer&)>;
    static constexpr int kTimeoutMs = 5000;
    // The channel's own limit, beyond the library's: then the request counts as not answered.
    static constexpr int kLimitMs = kTimeoutMs + 2000;

    ParameterChannel(std::uint32_t connection, QObject* parent);
    ~ParameterChannel() override;

    // The handler runs once, on this object's thread (at once when the request cannot be sent).
    void get(int code, Handler handler);
    void set(int code, const Bytes& block, Handler handler);
    std::size_t waiting() const { return pending_.size(); }

private:
    // Where the library's thread posts an answer: the channel while it lives, nothing after.
    struct Inbox {
        std::mutex mutex;
        ParameterChannel* channel;
    };
    // A request as the library holds it (its user pointer): freed by the channel once the library
    // can no longer call back for it.
    struct Pending {
        std::shared_ptr<Inbox> inbox;
        std::uint64_t serial; // told apart from a later request at the same address
        std::uint32_t id = 0;
        Handler handler;
    };
    void request(int code, const void* data, int length, Handler handler);
    // Ends a request: cancelled at the library, its record freed unless the library may still use it.
    Handler takeOut(Pending* pending);
    void finish(Pending* pending, std::uint64_t serial, const Answer& answer);
    static void answered(int status, unsigned short code, int result, const unsigned char* data,
                         unsigned short length, void* user);

    std::uint32_t connection_;
    std::shared_ptr<Inbox> inbox_;
    std::map<Pending*, std::unique_ptr<Pending>> pending_;
    std::uint64_t nextSerial_ = 1;
};

} // namespace tessaly
