/*
 * Holds an INI file as a list of its lines, kept as written, so edits touch only the lines they
 * change. parse decodes the bytes (UTF-16 LE with its mark, UTF-8 with or without its mark),
 * splits them at '\n' and remembers the encoding and the first line's end. A lookup finds a
 * section's header by case-insensitive name, then scans the lines up to the next header for a key
 * line. set changes or inserts one line in the same way, and serialize rebuilds the bytes in the
 * remembered encoding. The free profile functions load the file once per call.
 */
#include "platform/ini_profile.h"

#include "platform/file_system.h"
#include "platform/text_convert.h"

namespace platform {
namespace {

std::string_view trim(std::string_view s) {
    // ASCII white space except '\n'; parse has already split lines at '\n', so no line contains
    // one.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The section name of a header line, or nothing when the line is not a header.
std::optional<std::string_view> headerName(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    // A header without its closing ']' still counts, and its name is the rest of the line: "[Main"
    // names "Main".
    const auto close = line.find(']');
    if (close != std::string_view::npos) {
        line = line.substr(0, close);
    }
    return trim(line);
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// The key is what comes before the first '=', so "a=b=c" has key "a" and value "b=c". A value like
// "\"x\"" loses its quotes; "\"x'" keeps both.
std::optional<KeyLine> keyLine(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    KeyLine kv{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
    // At least two characters, so a lone '"' is not taken as its own pair of quotes.
    if (kv.value.size() >= 2 && (kv.value.front() == '"' || kv.value.front() == '\'') &&
        kv.value.back() == kv.value.front()) {
        kv.value = kv.value.substr(1, kv.value.size() - 2);
    }
    return kv;
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

IniDocument IniDocument::parse(std::string_view bytes) {
    IniDocument doc;
    std::string text;
    // 0xFF 0xFE is the UTF-16 LE byte-order mark. Each later byte pair is one unit, low byte
    // first, and a trailing odd byte is dropped.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        doc.encoding_ = Encoding::Utf16Le;
        std::u16string units;
        units.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        text = utf16ToUtf8(units);
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.encoding_ = Encoding::Utf8WithBom;
        text.assign(bytes.substr(3));
    } else {
        text.assign(bytes);
    }
    // Only the first line's end decides: "\r\n" there makes every line be written back with
    // "\r\n". A text with no '\n' at all keeps "\n".
    const auto firstBreak = text.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') {
        doc.newline_ = "\r\n";
    }
    std::size_t start = 0;
    // A final '\n' ends the last line without adding an empty one. "a\nb\n" gives "a", "b", which
    // serialize writes back unchanged; "a\n\n" gives "a", "".
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        // Each line's own '\r' is dropped, whichever line end newline_ became.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        doc.lines_.push_back(std::move(line));
        start = end + 1;
    }
    return doc;
}

IniDocument IniDocument::load(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return bytes ? parse(*bytes) : IniDocument();
}

std::optional<IniDocument> IniDocument::loadForUpdate(const std::string& path) {
    if (const auto bytes = readWholeFile(path)) {
        return parse(*bytes);
    }
    // readWholeFile failed on a path that exists (unreadable, too large, not a regular file).
    // Giving nothing keeps writeProfileString from replacing that file with a one-key document.
    if (pathExists(path)) {
        return std::nullopt;
    }
    return IniDocument();
}

// Returns long so that -1 can mean absent. The first matching header wins, so a later section of
// the same name is never read or written.
long IniDocument::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = headerName(lines_[i]);
        if (name && equalsIgnoreCase(*name, section)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
    const long header = findSection(section);
    if (header < 0) {
        return std::nullopt;
    }
    // The section's lines run up to the next header line; the first matching key wins.
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size(); ++i) {
        if (headerName(lines_[i])) {
            break;
        }
        const auto kv = keyLine(lines_[i]);
        if (kv && equalsIgnoreCase(kv->key, key)) {
            return std::string(kv->value);
        }
    }
    return std::nullopt;
}

std::string IniDocument::read(std::string_view section, std::string_view key,
                              std::string_view defaultValue) const {
    const auto v = value(section, key);
    // Both a stored value and the default are cut to kProfileReadChars UTF-16 units.
    return utf8CutToUtf16Units(v ? std::string_view(*v) : defaultValue, kProfileReadChars);
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    // Names are trimmed as headerName and keyLine trim them, so " a " matches a stored "a".
    section = trim(section);
    key = trim(key);
    // A key starting with '[' would read back as a header, '=' in a key would move the split, and
    // ']' in a section name would end its header early. The value may hold '=', since keyLine
    // splits at the first one.
    if (section.empty() || key.empty() || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) ||
        key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos ||
        key.front() == '[') {
        return false;
    }
    std::string line = std::string(key) + "=" + std::string(value);
    const long header = findSection(section);
    if (header < 0) {
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::move(line));
        return true;
    }
    // lastFilled is the last non-blank line of the section, starting at its header. Inserting
    // after it puts a new key after the section's content, before any blank lines. For example,
    // "[S]", "a=1", "", "[T]" plus key b gives "[S]", "a=1", "b=…", "", "[T]".
    std::size_t lastFilled = static_cast<std::size_t>(header);
    for (std::size_t i = lastFilled + 1; i < lines_.size(); ++i) {
        if (headerName(lines_[i])) {
            break;
        }
        const auto kv = keyLine(lines_[i]);
        if (kv && equalsIgnoreCase(kv->key, key)) {
            lines_[i] = std::move(line);
            return true;
        }
        if (!trim(lines_[i]).empty()) {
            lastFilled = i;
        }
    }
    lines_.insert(lines_.begin() + static_cast<long>(lastFilled) + 1, std::move(line));
    return true;
}

std::string IniDocument::serialize() const {
    std::string text;
    // Every line, the last one included, gets newline_, so a file without a final line end gains
    // one.
    for (const auto& line : lines_) {
        text += line;
        text += newline_;
    }
    switch (encoding_) {
    case Encoding::Utf8:
        return text;
    case Encoding::Utf8WithBom:
        return "\xEF\xBB\xBF" + text;
    case Encoding::Utf16Le:
        break;
    }
    // UTF-16 LE: the mark, then each unit low byte first, as parse reads it.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : utf8ToUtf16(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

bool IniDocument::save(const std::string& path) const {
    return replaceFileAtomically(path, serialize());
}

std::string readProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue) {
    return IniDocument::load(path).read(section, key, defaultValue);
}

int readProfileInt(const std::string& path, std::string_view section, std::string_view key,
                   int defaultValue) {
    // Uses value, not read, so the number comes from the whole stored text, not the cut one.
    const auto v = IniDocument::load(path).value(section, key);
    return v ? leadingInt(*v) : defaultValue;
}

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    auto doc = IniDocument::loadForUpdate(path);
    // The chain stops at the first failure: a refused set writes nothing, and an unreadable
    // existing file never reaches set.
    return doc && doc->set(section, key, value) && doc->save(path);
}

} // namespace platform
