// What the playback program is asked at its start (by a script, or by the live client's Playback
// button): --device NAME selects that device, --from TIME sets the start of the span (the end
// follows now), and the program searches. The same request reaches a playback program that runs
// already, which takes it and comes to the front.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel {

struct StartRequest {
    QString device;          // empty: the first device
    QDateTime from;          // invalid: today from 00:00:00
    bool playNewest = false; // --play-newest (the demo)

    bool asksSomething() const { return !device.isEmpty() || from.isValid(); }
    // One line of text, to hand the request to a running program, and back.
    QByteArray encode() const;
    static std::optional<StartRequest> decode(const QByteArray& bytes);
};

// The request in the program's arguments (the first one, the program, is left out). A bad one
// (an option without its value, a time that cannot be read, an unknown option) gives nothing and
// the reason in *error. TIME: "YYYY-MM-DD", "YYYY-MM-DD hh:mm[:ss]" or "YYYY-MM-DDThh:mm[:ss]".
std::optional<StartRequest> parseStartRequest(const QStringList& arguments, QString* error);

} // namespace quorvel
