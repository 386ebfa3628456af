// The language files that ship: complete in both languages, and holding every key the code asks for.
#include "common/language.h"
#include "platform/ini_profile.h"
#include "platform/text_convert.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

// Every file is read from the source tree whose root the build passes in VS_SOURCE_DIR.
const std::string kSource = VS_SOURCE_DIR;

struct ShippedLanguage {
    int id;
    std::string file;
};

// Reads the index's [Language] Count and then File1..FileCount, pairing each 1-based number with
// the file's path under i18n.
std::vector<ShippedLanguage> shippedLanguages() {
    const auto index = platform::IniDocument::load(kSource + "/i18n/language.lg");
    std::vector<ShippedLanguage> out;
    const int count = platform::leadingInt(index.read("Language", "Count", ""));
    for (int n = 1; n <= count; ++n) {
        out.push_back({n, kSource + "/i18n/" + index.read("Language", "File" + std::to_string(n), "")});
    }
    return out;
}

// Every key a window of the programs looks up, with the lists expanded.
std::vector<std::pair<std::string, std::string>> vocabulary() {
    std::vector<std::pair<std::string, std::string>> keys;
    // Adds the listed names as-is under one section.
    const auto add = [&](const char* section, std::initializer_list<std::string> names) {
        for (const auto& n : names) {
            keys.emplace_back(section, n);
        }
    };
    // Adds prefix+number for every number from `from` to `to` inclusive; for example, 108..113
    // gives six keys, IDS_STRING108 to IDS_STRING113.
    const auto range = [&](const char* section, const std::string& prefix, int from, int to) {
        for (int n = from; n <= to; ++n) {
            keys.emplace_back(section, prefix + std::to_string(n));
        }
    };
    add("Vistrel",
        {"IDS_ALARM_CLEAR", "IDS_ALARM_MOTION_START", "IDS_ALARM_MOTION_END", "IDS_ALARM_GPIO_START",
         "IDS_ALARM_GPIO_END", "IDS_ALARM_AUDIO_START", "IDS_ALARM_AUDIO_END", "IDS_ALARM_UNKOWN"});
    range("Vistrel", "IDS_STRING", 108, 113);
    range("Vistrel", "IDS_STRING", 1, 5);
    range("Vistrel", "IDS_", 115, 116);
    add("Vistrel", {"IDS_STRING102", "IDS_STRING17009", "IDS_STRING17010", "IDS_STRING17012",
                    "IDS_STRING17013", "IDS_109", "IDS_STRING17007", "IDS_OK", "IDS_CANCEL",
                    "IDS_STRING_DEV_LIST", "IDS_CHOOSE", "IDS_BROSWE", "IDC_STATIC_LANG"});
    range("Vistrel", "IDS_STRING", 15000, 15003);
    range("Vistrel", "IDS_", 111, 114);
    range("Vistrel", "IDS_", 100, 108);
    range("Vistrel", "IDS_", 117, 119);
    range("Vistrel", "IDS_", 122, 137);
    add("Vistrel",
        {"IDS_PTZ_UP", "IDS_PTZ_DOWN", "IDS_PTZ_LEFT", "IDS_PTZ_RIGHT", "IDS_PTZ_LEFTUP", "IDS_PTZ_LEFTDOWN",
         "IDS_PTZ_RIGHTUP", "IDS_PTZ_RIGHTDOWN", "IDS_PTZ_STOP", "IDS_STRING158", "IDS_STRING159",
         "IDS_STRING_H", "IDS_STRING_V", "IDS_STRING_ON", "IDS_STRING_OFF", "IDS_120", "IDS_121"});
    range("Vistrel", "IDS_STRING", 104, 107);
    add("Vistrel", {"IDS_VIDEO_PARAM_BRIGHTNESS", "IDS_VIDEO_PARAM_CONSTRAST", "IDS_VIDEO_PARAM_SATURATION",
                    "IDS_VIDEO_PARAM_HUE", "IDS_VIDEO_PARAM_LOAD_DEFAULT", "IDS_MULTI_CTRL_PTZ",
                    "IDS_MULTI_CTRL_VIDEOPARAM", "IDS_143", "IDS_142", "IDS_SYS_VER", "IDS_CR"});
    range("Vistrel", "IDS_", 138, 141);
    // Menu entries are looked up as IDS_MENU_ followed by the command number.
    for (int command : {32810, 32786, 32838, 32846, 57665, 32781, 32782, 32783, 32784, 32820, 32821, 32822,
                        32823, 32785, 32778, 32850, 32851, 32840}) {
        keys.emplace_back("Vistrel", "IDS_MENU_" + std::to_string(command));
    }
    // The Quorvel program has its own section, separate from Vistrel.
    add("Quorvel", {"IDS_ABOUTBOX"});
    range("Quorvel", "IDS_STRING", 102, 118);
    return keys;
}

// Requires exactly two shipped languages, a font name in each, a non-empty value for every
// vocabulary key, and for each list a positive _COUNT with entries 1..count all non-empty.
TEST(LanguageFiles, EveryShippedLanguageHasEveryKeyWithText) {
    const auto languages = shippedLanguages();
    ASSERT_EQ(languages.size(), 2u);
    for (const auto& lang : languages) {
        const auto doc = platform::IniDocument::load(lang.file);
        EXPECT_FALSE(doc.read("FONT", "Name", "").empty()) << lang.file;
        for (const auto& [section, key] : vocabulary()) {
            // value() tells a missing key from an empty one, whereas read() with an empty default
            // would hide the difference.
            const auto value = doc.value(section, key);
            EXPECT_TRUE(value && !value->empty()) << lang.file << " [" << section << "] " << key;
        }
        // For example, IDS_VIDEO_TYPE_COUNT=4 makes IDS_VIDEO_TYPE1 through IDS_VIDEO_TYPE4
        // required.
        for (const char* list : {"IDS_VIDEO_TYPE", "IDS_AUDIO_TYPE", "IDS_PIC_VIEW_STYLE", "IDS_INIT_SCRN"}) {
            const int count = platform::leadingInt(doc.read("Vistrel", std::string(list) + "_COUNT", ""));
            EXPECT_GT(count, 0) << lang.file << " " << list;
            for (int n = 1; n <= count; ++n) {
                EXPECT_FALSE(doc.read("Vistrel", list + std::to_string(n), "").empty())
                    << lang.file << " " << list << n;
            }
        }
    }
}

// Scans the raw text rather than an IniDocument, so a key found in only one file fails even if the
// code never asks for it; values are ignored.
TEST(LanguageFiles, BothLanguagesHoldTheSameKeys) {
    const auto languages = shippedLanguages();
    std::vector<std::set<std::string>> keySets;
    // Only lines that begin with an identifier directly followed by '=' count, so indented keys or
    // keys with a space before '=' are not collected.
    const std::regex keyLine(R"(^([A-Za-z_0-9]+)=)");
    for (const auto& lang : languages) {
        std::ifstream in(lang.file);
        std::set<std::string> keys;
        std::string section;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!line.empty() && line[0] == '[') {
                // The whole header line, brackets included, becomes the section tag, so headers
                // must match character for character between the two files.
                section = line;
            } else if (std::regex_search(line, m, keyLine)) {
                // Joining section and key keeps the same key name in different sections apart.
                keys.insert(section + m[1].str());
            }
        }
        keySets.push_back(keys);
    }
    ASSERT_EQ(keySets.size(), 2u);
    EXPECT_EQ(keySets[0], keySets[1]);
}

// Both languages must list exactly four video types with an identical fourth entry, and English
// must use the given names for the first three.
TEST(LanguageFiles, VideoTypesAndLanguageNames) {
    for (const auto& lang : shippedLanguages()) {
        const auto doc = platform::IniDocument::load(lang.file);
        EXPECT_EQ(doc.read("Vistrel", "IDS_VIDEO_TYPE_COUNT", ""), "4");
        EXPECT_EQ(doc.read("Vistrel", "IDS_VIDEO_TYPE4", ""), "Motion JPEG");
    }
    const auto english = platform::IniDocument::load(kSource + "/i18n/en_US.lng");
    EXPECT_EQ(english.read("Vistrel", "IDS_VIDEO_TYPE1", ""), "Main stream (H.264)");
    EXPECT_EQ(english.read("Vistrel", "IDS_VIDEO_TYPE2", ""), "Sub stream (H.264)");
    EXPECT_EQ(english.read("Vistrel", "IDS_VIDEO_TYPE3", ""), "Mobile stream (H.264)");
    const auto index = platform::IniDocument::load(kSource + "/i18n/language.lg");
    // The index must hold Item1 and Item2 in both LanguageList1 and LanguageList2.
    for (int list = 1; list <= 2; ++list) {
        for (int item = 1; item <= 2; ++item) {
            EXPECT_FALSE(
                index.read("LanguageList" + std::to_string(list), "Item" + std::to_string(item), "").empty());
        }
    }
}

// Every key literal in the programs' sources must exist in both languages, in the section of
// the program whose folder holds the source.
TEST(LanguageFiles, EveryKeyTheCodeLooksUpExists) {
    // Captures quoted IDS_ or IDC_ literals made of capitals, digits and underscores whose last
    // character is a capital or digit.
    const std::regex keyLiteral(R"re("((?:IDS|IDC)_[A-Z0-9_]*[A-Z0-9])")re");
    // Maps each source folder to the section its keys are checked in; sources under common are
    // checked against Vistrel.
    const struct {
        const char* folder;
        const char* section;
    } programs[] = {
        {"Vistrel", "Vistrel"}, {"common", "Vistrel"}, {"Quorvel", "Quorvel"}, {"libs/tessaly", "Tessaly"}};
    std::set<std::pair<std::string, std::string>> used;
    for (const auto& program : programs) {
        const std::filesystem::path root = kSource + "/" + program.folder;
        // A folder that is not there is skipped rather than failing the test.
        if (!std::filesystem::exists(root)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") {
                continue;
            }
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::sregex_iterator it(text.begin(), text.end(), keyLiteral), end; it != end; ++it) {
                const std::string key = (*it)[1].str();
                if (key.ends_with("_COUNT")) {
                    continue; // lists are checked through their entries above
                }
                used.emplace(program.section, key);
            }
        }
    }
    // Each key must exist in every shipped language, in the section of its folder.
    for (const auto& lang : shippedLanguages()) {
        const auto doc = platform::IniDocument::load(lang.file);
        for (const auto& [section, key] : used) {
            // A literal that only names a list, such as IDS_VIDEO_TYPE, passes because its _COUNT
            // entry exists.
            const bool isListBase = doc.value(section, key + "_COUNT").has_value();
            // IDS_STRING passes as a prefix even though it has no entry of its own.
            const bool isPrefix = key.ends_with("_") || key == "IDS_STRING";
            EXPECT_TRUE(doc.value(section, key) || isListBase || isPrefix)
                << lang.file << " [" << section << "] " << key;
        }
    }
}

} // namespace
