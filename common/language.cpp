#include "common/language.h"

#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "platform/text_convert.h"

#include <algorithm>

namespace vs {
namespace {

// A list longer than this is not a list a window can show; bounds the lookups.
constexpr int kMaxListEntries = 256;

} // namespace

std::string languageFolder(const std::string& programFolder) {
    return platform::joinPath(programFolder, "i18n");
}

CLanguage::CLanguage() : CLanguage(platform::programFolder()) {}

CLanguage::CLanguage(std::string programFolder) : programFolder_(std::move(programFolder)) {
    const std::string folder = languageFolder(programFolder_);
    indexPath_ = platform::joinPath(folder, "language.lg");
    index_ = std::make_shared<const platform::IniDocument>(platform::IniDocument::load(indexPath_));
    const platform::IniDocument& index = *index_;
    const auto current = index.value("Current", "LangID");
    currentLanguage_ = current ? platform::leadingInt(*current) : -1;
    const auto count = index.value("Language", "Count");
    languageCount_ = count ? platform::leadingInt(*count) : -1;
    const std::string fileName = index.read("Language", "File" + std::to_string(currentLanguage_), "");
    textFilePath_ = fileName.empty() ? folder : platform::joinPath(folder, fileName);

    text_ = std::make_shared<const platform::IniDocument>(platform::IniDocument::load(textFilePath_));
    fontName_ = text_->read("FONT", "Name", "");
    const auto size = text_->value("FONT", "Size");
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
    return platform::writeProfileString(indexPath_, "Current", "LangID", std::to_string(n));
}

} // namespace vs
