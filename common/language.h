// CLanguage: the language object of both programs. It holds the current language text file and
// the section in which keys are looked up, and the face and size of the language's font.
//
// Files, in the folder i18n of the data folder (platform/app_folders.h):
//   language.lg   [Current] LangID, [Language] Count and File<n>, [LanguageList<n>] Item<m>
//   <File<n>>     [FONT] Name, Size, CustomerFont; [Vistrel] and [Quorvel] with the text keys
// The chosen language is [Current] LangID of the folders' language choice file: language.lg itself
// in a portable folder, the user's language.ini otherwise. A user who has chosen none gets the
// language whose file is named like the locale of messages (zh_CN.lng for zh_CN.UTF-8, else the
// first file of the locale's language), or language.lg's own choice when none is.
// Each object reads language.lg and the text file once, when it is built; lookups come from memory
// (copies of the object share the text), so no flood of lookups ever reads the disk.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class IniDocument;
struct AppFolders;
} // namespace platform

namespace vs {

// The locale of messages: the first of LC_ALL, LC_MESSAGES and LANG that is set, or the first
// entry of LANGUAGE in its place unless that locale is "C" or "POSIX" (as gettext has it).
std::string messagesLocale();

class CLanguage {
public:
    // Built for the running program's folders and locale.
    CLanguage();
    // Built for the given folders; locale is the locale of messages ("zh_CN.UTF-8").
    explicit CLanguage(const platform::AppFolders& folders, std::string_view locale = messagesLocale());
    // Built for a portable program folder (tests and tools).
    explicit CLanguage(const std::string& programFolder);

    // Section of the text file for every later lookup ("Vistrel" or "Quorvel").
    void setSection(std::string section) { section_ = std::move(section); }
    const std::string& section() const { return section_; }

    // Text of a key in the current section, at most 259 characters; empty when the text file or
    // the key is missing.
    std::string lookup(std::string_view key) const;

    // Entries of a list: "<base>_COUNT" gives the decimal count n (missing or not a number: 0),
    // the entries are the keys "<base>1" to "<base>n" in that order.
    std::vector<std::string> list(std::string_view base) const;

    // Name of language n written in the current language (Item<n> of [LanguageList<current>]).
    std::string languageName(int n) const;
    // The names of languages 1 to the language count (at most 256 of them): the language list.
    std::vector<std::string> languageNames() const;
    // Stores n as the current language (LangID of [Current] of the choice file); takes effect
    // at the next start.
    bool storeCurrentLanguage(int n) const;

    int currentLanguage() const { return currentLanguage_; } // -1 when absent
    int languageCount() const { return languageCount_; }     // -1 when absent
    const std::string& fontName() const { return fontName_; }
    int fontSize() const { return fontSize_; }
    int customFont() const { return customFont_; }
    // Height of the language's font in points: Size × 8 tenths (Size 10 gives 8 points).
    double fontPoints() const { return fontSize_ * 0.8; }

    const std::string& indexPath() const { return indexPath_; }
    const std::string& choicePath() const { return choicePath_; }
    const std::string& textFilePath() const { return textFilePath_; }

private:
    int fontSize_ = 10;
    int customFont_ = 0;
    std::string fontName_;
    std::string section_;
    std::string indexPath_;
    std::string choicePath_;
    std::string textFilePath_;
    std::shared_ptr<const platform::IniDocument> index_;
    std::shared_ptr<const platform::IniDocument> text_;
    int currentLanguage_ = -1;
    int languageCount_ = -1;
};

// The folder of the language files below a data folder.
std::string languageFolder(const std::string& dataFolder);

// A looked-up text with its named placeholders ("{file}", "{count}", …) filled in; each place of
// a name takes its value once (a value that holds a name is not filled in again).
std::string filledIn(std::string text, std::initializer_list<std::pair<const char*, std::string>> values);

} // namespace vs
