// The PTZ page as the channel engine and the command dispatcher use it. The page describes one
// session at a time, the selected window's: it shows that session's toggles and presets, and a
// parameter reply changes what it shows only when it comes from that session's current open.
#pragma once

#include "Vistrel/engine/param_replies.h"

#include <cstdint>

namespace vistrel {

struct ChannelSession;

enum class PtzToggle { CruiseVertical, CruiseHorizontal, Osd, Mirror, Flip, Infrared };

class PtzPanel {
public:
    virtual ~PtzPanel() = default;
    // The preset buttons work from the first successful connection on.
    virtual void enable() = 0;
    // The panel describes the session from now on and asks its device for the preset table. Null,
    // or a session without a connection: the panel describes nothing and shows all presets plain.
    virtual void attach(ChannelSession* session) = 0;
    virtual ChannelSession* attached() const = 0;
    virtual void clearPresets() = 0;
    virtual void showToggle(PtzToggle toggle, bool on) = 0;
    // The library's thread: a reply of the kind was stored in the session's buffers; open is the
    // session's open it belongs to.
    virtual void replyArrived(ChannelSession& session, ReplyKind kind, std::uint32_t open) {
        (void)session;
        (void)kind;
        (void)open;
    }
};

// The session's toggle states on the panel.
void showSessionToggles(PtzPanel& panel, const ChannelSession& session);
// Every toggle off and every preset plain (the described window closed).
void resetPanel(PtzPanel& panel);

} // namespace vistrel
