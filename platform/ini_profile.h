// INI files with the semantics of the Windows profile routines, which the programs' files rely on:
// - section and key names are matched without regard to (ASCII) case; the first match counts;
// - "key=value" with white space around key and value removed, and one pair of matching
//   surrounding quotes removed from the value;
// - a read returns at most 259 characters (UTF-16 units); a longer value is cut;
// - a missing key gives the caller's default;
// - a write keeps every other line of the file, replaces the value of an existing key, appends a
//   new key after the last line of its section and a new section at the end of the file;
// - a file that starts with the UTF-16 LE byte-order mark is read and written as UTF-16 LE, any
//   other as UTF-8; the file's line ends are kept (a new file uses "\n").
// Every write replaces the file atomically, so a crash never leaves half a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Characters that a profile read returns at most (a buffer of 260 with its terminator).
constexpr std::size_t kProfileReadChars = 259;

// One INI file held in memory line by line. For several reads or writes of one file at once
// (the settings file has 181 keys) this reads and writes the file a single time.
class IniDocument {
public:
    // A document from the bytes of a file (encoding detected as described above).
    static IniDocument parse(std::string_view bytes);
    // The document of a file; an empty document when the file is missing or unreadable.
    static IniDocument load(const std::string& path);
    // The document of a file about to be changed: empty when the file does not exist, nothing
    // when it exists but cannot be read (writing then would lose its content).
    static std::optional<IniDocument> loadForUpdate(const std::string& path);

    // The whole value of a key (not cut); nothing when the section or key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // The profile read: the value cut to 259 characters, or defaultValue (also cut) when missing.
    std::string read(std::string_view section, std::string_view key, std::string_view defaultValue) const;

    // Sets a key. Refuses (false, nothing changed) names or values that cannot be stored in a
    // line: line breaks anywhere, '=' in a key, ']' in a section name, empty names.
    bool set(std::string_view section, std::string_view key, std::string_view value);

    std::string serialize() const;
    // Writes the document atomically to path; false when that failed (the old file stays).
    bool save(const std::string& path) const;

private:
    enum class Encoding { Utf8, Utf8WithBom, Utf16Le };

    // Index of the header line of a section, or -1 (the first match).
    long findSection(std::string_view section) const;

    std::vector<std::string> lines_;
    Encoding encoding_ = Encoding::Utf8;
    std::string newline_ = "\n";
};

// The profile routines, one file access per call.
std::string readProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue);
// The value read as a leading decimal integer (no digits gives 0); defaultValue when missing.
int readProfileInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue);
// Sets one key and replaces the file atomically; false when the value could not be stored or
// the file could not be written.
bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

} // namespace platform
