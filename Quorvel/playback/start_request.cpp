/*
 * Parses the playback program's start options into a StartRequest, and turns a request into one
 * text line and back so a second start can pass it to the running program. parseStartRequest reads
 * the arguments once. Each of --device and --from takes the next argument as its value, and the
 * first bad option ends the parse with a reason. encode writes the device name in base64 and the
 * time in ISO form, with "-" for a part not set. decode accepts only that shape, within a size
 * bound.
 */
#include "Quorvel/playback/start_request.h"

namespace quorvel {
namespace {

// A line longer than this, its newline included, is refused whole before any parsing.
constexpr int kMaxRequestBytes = 4096;

QDateTime readTime(const QString& text) {
    // The formats are tried in order and the first that reads the text wins. A date alone matches
    // the first format and gives that day at 00:00. A space or a T between date and time selects
    // one of the later formats.
    for (const char* format : {"yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm",
                               "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime t = QDateTime::fromString(text, format);
        if (t.isValid()) {
            return t;
        }
    }
    // An invalid QDateTime tells the caller that no format matched.
    return {};
}

} // namespace

std::optional<StartRequest> parseStartRequest(const QStringList& arguments, QString* error) {
    StartRequest request;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == "--play-newest") {
            request.playNewest = true;
            continue;
        }
        // Only the two options that take a value get past here, so a stray value with no option
        // before it is reported as an unknown option.
        if (a != "--device" && a != "--from") {
            *error = "unknown option: " + a;
            return std::nullopt;
        }
        // An option given as the last argument has no value and ends the parse.
        if (i + 1 >= arguments.size()) {
            *error = a + " needs a value";
            return std::nullopt;
        }
        // ++i consumes the value so the loop does not read it as an option. When an option is
        // given twice, the later value overwrites the earlier one.
        const QString& value = arguments[++i];
        if (a == "--device") {
            // Device names are cut to 256 characters, the same bound decode applies.
            request.device = value.left(256);
        } else {
            request.from = readTime(value);
            if (!request.from.isValid()) {
                *error = "--from: not a time: " + value.left(64) + " (YYYY-MM-DD or YYYY-MM-DD hh:mm:ss)";
                return std::nullopt;
            }
        }
    }
    return request;
}

// Base64 keeps spaces or newlines in a device name from breaking the space-separated, one-line
// form. Only device and from travel; playNewest keeps its default in a decoded request.
QByteArray StartRequest::encode() const {
    // "-" stands for a part not asked for.
    return (device.isEmpty() ? QByteArray("-") : device.toUtf8().toBase64()) + ' ' +
           (from.isValid() ? from.toString(Qt::ISODate).toUtf8() : QByteArray("-")) + '\n';
}

std::optional<StartRequest> StartRequest::decode(const QByteArray& bytes) {
    if (bytes.size() > kMaxRequestBytes || !bytes.endsWith('\n')) {
        return std::nullopt;
    }
    // chopped(1) drops the newline. Exactly two space-separated parts are accepted.
    const QList<QByteArray> parts = bytes.chopped(1).split(' ');
    if (parts.size() != 2) {
        return std::nullopt;
    }
    StartRequest request;
    if (parts[0] != "-") {
        // A strict decode refuses the whole request on a bad character. An empty decoded name is
        // refused because an empty device is written as "-".
        const auto device = QByteArray::fromBase64Encoding(parts[0], QByteArray::AbortOnBase64DecodingErrors);
        if (!device || (*device).isEmpty()) {
            return std::nullopt;
        }
        request.device = QString::fromUtf8(*device).left(256);
    }
    if (parts[1] != "-") {
        // The time is read back only in ISO form, the form encode writes.
        request.from = QDateTime::fromString(QString::fromUtf8(parts[1]), Qt::ISODate);
        if (!request.from.isValid()) {
            return std::nullopt;
        }
    }
    return request;
}

} // namespace quorvel
