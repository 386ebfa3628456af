// The PTZ page as the channel engine and the command dispatcher use it.
#pragma once

namespace vistrel {

struct ChannelSession;

enum class PtzToggle { CruiseVertical, CruiseHorizontal, Osd, Mirror, Flip, Infrared };

class PtzPanel {
public:
    virtual ~PtzPanel() = default;
    // The preset buttons work from the first successful connection on.
    virtual void enable() = 0;
    // Registers the page for the session's parameter replies and asks for the preset table; with
    // no connection, shows all presets as not stored.
    virtual void attach(ChannelSession& session) = 0;
    virtual void clearPresets() = 0;
    virtual void showToggle(PtzToggle toggle, bool on) = 0;
    // A parameter reply of a connection the panel is attached to (the library's thread).
    virtual void replyArrived(ChannelSession& session, unsigned short code, const unsigned char* data,
                              unsigned short length) {
        (void)session;
        (void)code;
        (void)data;
        (void)length;
    }
};

// The reply handler registered on a connection: hands the reply to the session's panel.
void ptzReplyHandler(unsigned short code, const unsigned char* data, unsigned short length, void* user);

// The session's toggle states on the panel.
void showSessionToggles(PtzPanel& panel, const ChannelSession& session);
// Every toggle off and every preset plain (a window closed).
void resetPanel(PtzPanel& panel);

} // namespace vistrel
