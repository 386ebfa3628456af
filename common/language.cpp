/*
 * Loads the language index and the chosen text file once into shared in-memory INI documents and
 * serves every lookup from them. The constructor first reads the index's own LangID and Count.
 * With user folders, it then prefers a valid user choice, else a locale match. Finally it loads
 * the text file named File<n> and that file's font settings. messagesLocale picks the locale from
 * the environment. filledIn substitutes named placeholders into looked-up text.
 */
#include "common/language.h"

#include "platform/app_folders.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "platform/text_convert.h"

#include <algorithm>
#include <cstdlib>

namespace vs {
namespace {

// A list longer than this is not a list a window can show; bounds the lookups.
constexpr int kMaxListEntries = 256;

// "zh_CN" of "zh_CN.UTF-8@variant"; "zh" as the language part.
std::string_view localeName(std::string_view locale) {
    // With neither '.' nor '@' present, find_first_of gives npos and the whole string is kept:
    // "de_DE.UTF-8@euro" gives "de_DE", and "de_DE" stays as it is.
    return locale.substr(0, locale.find_first_of(".@"));
}
std::string_view languagePart(std::string_view name) {
    // "pt_BR" gives "pt"; a name without '_' is its own language part.
    return name.substr(0, name.find('_'));
}

// The language whose file is named like the locale: the whole name first, then its language
// part; -1 when none is (and for "C" and "POSIX").
int languageOfLocale(const platform::IniDocument& index, int count, std::string_view locale) {
    const std::string_view wanted = localeName(locale);
    if (wanted.empty() || wanted == "C" || wanted == "POSIX") {
        return -1;
    }
    // Two passes, so an exact stem match anywhere in the list wins over a language-only match.
    // Take files zh_CN.lng as 1 and zh_TW.lng as 2: locale zh_TW returns 2 in the first pass. With
    // only zh_CN.lng listed, the second pass returns 1.
    for (const bool wholeName : {true, false}) {
        // A missing Count is -1, so the loop runs zero times and -1 is returned.
        for (int n = 1; n <= std::min(count, kMaxListEntries); ++n) {
            const std::string file = index.read("Language", "File" + std::to_string(n), "");
            // The stem drops only the last extension: "zh_CN.lng" gives "zh_CN". A name with no
            // dot stays whole.
            const std::string_view stem = std::string_view(file).substr(0, file.rfind('.'));
            if (wholeName ? stem == wanted : languagePart(stem) == languagePart(wanted)) {
                return n;
            }
        }
    }
    return -1;
}

} // namespace

std::string languageFolder(const std::string& dataFolder) {
    return platform::joinPath(dataFolder, "i18n");
}

std::string messagesLocale() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A variable set to an empty string counts as unset, and the search goes on to the next
        // name.
        if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') {
            locale = value;
            break;
        }
    }
    // LANGUAGE orders the languages of a locale that has any (not of "C").
    const std::string_view name = localeName(locale);
    // A LANGUAGE that starts with ':' has an empty first entry and is ignored. Otherwise its first
    // entry replaces the locale: LANG=de_DE.UTF-8 with LANGUAGE=fr:en gives "fr". LANG=C with the
    // same LANGUAGE keeps "C".
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr && list[0] != '\0' && list[0] != ':' &&
                                                    !name.empty() && name != "C" && name != "POSIX") {
        const std::string_view first(list);
        return std::string(first.substr(0, first.find(':')));
    }
    return locale;
}

CLanguage::CLanguage() : CLanguage(platform::appFolders(), messagesLocale()) {}

CLanguage::CLanguage(const std::string& programFolder)
    : CLanguage(platform::portableFolders(programFolder), {}) {}

CLanguage::CLanguage(const platform::AppFolders& folders, std::string_view locale)
    : choicePath_(folders.languageChoice) {
    const std::string folder = languageFolder(folders.data);
    indexPath_ = platform::joinPath(folder, "language.lg");
    // Held by shared_ptr so copies of the object share the parsed documents instead of reloading
    // them.
    index_ = std::make_shared<const platform::IniDocument>(platform::IniDocument::load(indexPath_));
    const platform::IniDocument& index = *index_;
    const auto current = index.value("Current", "LangID");
    // A missing LangID leaves -1. This value stays when no user choice or locale match applies.
    currentLanguage_ = current ? platform::leadingInt(*current) : -1;
    const auto count = index.value("Language", "Count");
    languageCount_ = count ? platform::leadingInt(*count) : -1;
    // Only user folders consult a separate choice file and the locale; otherwise the index's own
    // LangID stands.
    if (folders.userFolders) {
        // The user's own choice when it names a language of the list, else the locale's.
        const auto chosen = platform::IniDocument::load(choicePath_).value("Current", "LangID");
        const int n = chosen ? platform::leadingInt(*chosen) : -1;
        const int byLocale = languageOfLocale(index, languageCount_, locale);
        // A stored choice counts only within 1 to Count. With Count missing (-1), no choice
        // passes, and the locale match is -1 as well.
        if (n >= 1 && n <= languageCount_) {
            currentLanguage_ = n;
        } else if (byLocale >= 1) {
            currentLanguage_ = byLocale;
        }
    }
    const std::string fileName = index.read("Language", "File" + std::to_string(currentLanguage_), "");
    // When File<n> is absent, for instance for language -1, the path falls back to the folder
    // itself.
    textFilePath_ = fileName.empty() ? folder : platform::joinPath(folder, fileName);

    text_ = std::make_shared<const platform::IniDocument>(platform::IniDocument::load(textFilePath_));
    fontName_ = text_->read("FONT", "Name", "");
    const auto size = text_->value("FONT", "Size");
    // A missing Size defaults to 10, which fontPoints turns into 8 points.
    fontSize_ = size ? platform::leadingInt(*size) : 10;
    const auto custom = text_->value("FONT", "CustomerFont");
    customFont_ = custom ? platform::leadingInt(*custom) : 0;
}

std::string CLanguage::lookup(std::string_view key) const {
    return text_->read(section_, key, "");
}

std::vector<std::string> CLanguage::list(std::string_view base) const {
    const platform::IniDocument& text = *text_;
    const std::string prefix(base);
    int count = platform::leadingInt(text.read(section_, prefix + "_COUNT", ""));
    // A negative count leaves the loop empty. A count above 256 is clamped, so a damaged file
    // cannot demand a huge number of reads.
    if (count > kMaxListEntries) {
        count = kMaxListEntries;
    }
    std::vector<std::string> entries;
    for (int n = 1; n <= count; ++n) {
        entries.push_back(text.read(section_, prefix + std::to_string(n), ""));
    }
    return entries;
}

std::string CLanguage::languageName(int n) const {
    // Names are read from the section of the current language, so every language's name is written
    // in the language now shown.
    return index_->read("LanguageList" + std::to_string(currentLanguage_), "Item" + std::to_string(n), "");
}

std::vector<std::string> CLanguage::languageNames() const {
    std::vector<std::string> names;
    for (int n = 1; n <= std::min(languageCount_, kMaxListEntries); ++n) {
        names.push_back(languageName(n));
    }
    return names;
}

bool CLanguage::storeCurrentLanguage(int n) const {
    // This writes only the choice file. The documents already loaded are not touched, so the
    // choice shows in a CLanguage built afterwards.
    return platform::writeProfileString(choicePath_, "Current", "LangID", std::to_string(n));
}

std::string filledIn(std::string text, std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
        const std::string key = name;
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

} // namespace vs
