/*
 * Checks how CLanguage picks and reads its language files. A program folder holds an
 * i18n/language.lg index whose [Current] LangID chooses one of the FileN text files. Lookups,
 * lists and font settings then come from that file, under the section named by setSection. Further
 * tests cover the names listed for the current language, storing a new choice, the installed
 * layout where the user's stored choice and the locale come before the index, and how
 * messagesLocale picks its locale from the environment.
 */
#include "common/language.h"
#include "platform/app_folders.h"
#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using vs::CLanguage;
using vs::test::readBytes;
using vs::test::TempFolder;
using vs::test::writeBytes;

// A program folder with an i18n folder holding the given index and text files.
struct ProgramFolder {
    TempFolder dir;
    // An empty index string writes no language.lg at all, which is how the first test gets a
    // folder without an index.
    explicit ProgramFolder(const std::string& index) {
        platform::createFolders(dir.file("i18n"));
        if (!index.empty()) {
            writeBytes(dir.file("i18n/language.lg"), index);
        }
    }
    void text(const std::string& name, const std::string& content) {
        writeBytes(dir.file("i18n/" + name), content);
    }
};

// LangID=2 selects File2=two.lng, and the names are read from [LanguageList2] (Englisch, Deutsch,
// Dansk). [LanguageList1] is there to show that the list of another language is not the one used.
const char* kIndex =
    "[Current]\nLangID=2\n[Language]\nCount=3\nFile1=one.lng\nFile2=two.lng\nFile3=three.lng\n"
    "[LanguageList1]\nItem1=English\n[LanguageList2]\nItem1=Englisch\nItem2=Deutsch\nItem3=Dansk\n";

// With no index, both the current language and the count are -1, the text path falls back to the
// i18n folder itself, every text is empty and the font size defaults to 10.
TEST(Language, NoIndexFileGivesNoLanguageAndEmptyTexts) {
    ProgramFolder folder("");
    CLanguage lang(folder.dir.path());
    lang.setSection("Vistrel");
    EXPECT_EQ(lang.currentLanguage(), -1);
    EXPECT_EQ(lang.languageCount(), -1);
    EXPECT_EQ(lang.textFilePath(), folder.dir.file("i18n"));
    EXPECT_EQ(lang.lookup("IDS_OK"), "");
    EXPECT_EQ(lang.languageName(1), "");
    EXPECT_TRUE(lang.list("IDS_VIDEO_TYPE").empty());
    EXPECT_EQ(lang.fontSize(), 10);
}

TEST(Language, LooksUpInTheFileOfTheCurrentLanguageAndSection) {
    ProgramFolder folder(kIndex);
    folder.text("one.lng", "[Vistrel]\nIDS_OK=OK\n");
    // The section and key are written in lower case here while the lookups use upper or mixed
    // case, so matching must ignore case. IDS_LONG is 300 characters long to exercise the length
    // limit.
    folder.text("two.lng", "[FONT]\nName=Noto Sans CJK SC\nSize=12\nCustomerFont=1\n"
                           "[vistrel]\nids_ok=Gut\nIDS_EMPTY=\nIDS_LONG=" +
                               std::string(300, 'x') + "\n[Quorvel]\nIDS_OK=Fertig\n");
    CLanguage lang(folder.dir.path());
    EXPECT_EQ(lang.currentLanguage(), 2);
    EXPECT_EQ(lang.languageCount(), 3);
    EXPECT_EQ(lang.fontName(), "Noto Sans CJK SC");
    EXPECT_EQ(lang.fontSize(), 12);
    // The point size is 12 × 0.8 = 9.6.
    EXPECT_DOUBLE_EQ(lang.fontPoints(), 9.6);
    EXPECT_EQ(lang.customFont(), 1);

    EXPECT_EQ(lang.lookup("IDS_OK"), "") << "no section set yet";
    lang.setSection("VISTREL");
    EXPECT_EQ(lang.lookup("IDS_OK"), "Gut");
    EXPECT_EQ(lang.lookup("IDS_EMPTY"), "");
    EXPECT_EQ(lang.lookup("IDS_MISSING"), "");
    // The 300-character value comes back cut to 259 characters.
    EXPECT_EQ(lang.lookup("IDS_LONG"), std::string(259, 'x'));
    lang.setSection("Quorvel");
    EXPECT_EQ(lang.lookup("IDS_OK"), "Fertig");

    // Rewriting the text file after construction changes nothing for the existing object; only a
    // newly built one sees "Neu".
    folder.text("two.lng", "[Quorvel]\nIDS_OK=Neu\n");
    EXPECT_EQ(lang.lookup("IDS_OK"), "Fertig") << "the text file is read once, when the object is built";
    CLanguage fresh(folder.dir.path());
    fresh.setSection("Quorvel");
    EXPECT_EQ(fresh.lookup("IDS_OK"), "Neu");
}

TEST(Language, MissingTextFileGivesEmptyTexts) {
    ProgramFolder folder(kIndex); // two.lng does not exist
    CLanguage lang(folder.dir.path());
    lang.setSection("Vistrel");
    EXPECT_EQ(lang.lookup("IDS_OK"), "");
    EXPECT_EQ(lang.fontName(), "");
}

TEST(Language, ListsComeFromTheirCountKey) {
    ProgramFolder folder(kIndex);
    // The count says 3 while only two items exist, so the third entry is an empty string. A count
    // of "x" yields no entries at all.
    folder.text("two.lng", "[Vistrel]\nIDS_VIDEO_TYPE_COUNT=3\nIDS_VIDEO_TYPE1=a\nIDS_VIDEO_TYPE2=b\n"
                           "IDS_INIT_SCRN_COUNT=x\nIDS_INIT_SCRN1=one\n");
    CLanguage lang(folder.dir.path());
    lang.setSection("Vistrel");
    EXPECT_EQ(lang.list("IDS_VIDEO_TYPE"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_TRUE(lang.list("IDS_INIT_SCRN").empty()) << "a count that is not a number gives no entries";
    EXPECT_TRUE(lang.list("IDS_AUDIO_TYPE").empty());
}

// storeCurrentLanguage rewrites LangID in language.lg and leaves the other sections in place. The
// object that stored it keeps reporting 2, and a new object reports 3.
TEST(Language, NamesTheLanguagesAndStoresTheChoice) {
    ProgramFolder folder(kIndex);
    CLanguage lang(folder.dir.path());
    EXPECT_EQ(lang.languageName(1), "Englisch");
    EXPECT_EQ(lang.languageName(3), "Dansk");
    EXPECT_EQ(lang.languageName(4), "");
    ASSERT_TRUE(lang.storeCurrentLanguage(3));
    EXPECT_EQ(lang.currentLanguage(), 2) << "the object keeps the language it was built with";
    EXPECT_EQ(CLanguage(folder.dir.path()).currentLanguage(), 3);
    const std::string index = readBytes(folder.dir.file("i18n/language.lg"));
    EXPECT_NE(index.find("[LanguageList2]\nItem1=Englisch"), std::string::npos)
        << "the rest of the file is kept";
    EXPECT_EQ(lang.languageNames(), (std::vector<std::string>{"Englisch", "Deutsch", "Dansk"}));
}

// An index file edited by hand or by someone else: the language list stays a list a window shows.
TEST(Language, TheLanguageListIsBoundedWhateverTheIndexSays) {
    // A huge Count yields at most 256 names and a negative Count yields none. An out-of-range
    // LangID still lists the two names that Count announces.
    const struct {
        const char* index;
        std::size_t names;
    } cases[] = {
        {"[Language]\nCount=2147483647\n", 256},
        {"[Language]\nCount=-5\n", 0},
        {"[Current]\nLangID=-99999999999\n[Language]\nCount=2\n", 2},
        {"", 0},
    };
    // Each case gets its own temporary folder, so no index carries over from one case to the next.
    for (const auto& c : cases) {
        ProgramFolder folder(c.index);
        EXPECT_EQ(CLanguage(folder.dir.path()).languageNames().size(), c.names) << c.index;
    }
}

// Installed, the language files are read-only and the choice is the user's: their own stored
// choice, else the locale's language, else the one the index names.
TEST(Language, InstalledTheUsersChoiceComesFirstThenTheirLocale) {
    // The folders start as portable ones rooted at share. A separate language choice file and
    // userFolders=true then turn them into the installed layout.
    TempFolder root;
    platform::AppFolders folders = platform::portableFolders(root.file("share"));
    folders.languageChoice = root.file("config/language.ini");
    folders.userFolders = true;
    platform::createFolders(root.file("share/i18n"));
    platform::createFolders(root.file("config"));
    const std::string index = "[Current]\nLangID=1\n[Language]\nCount=3\nFile1=en_US.lng\nFile2=zh_CN.lng\n"
                              "File3=de_DE.lng\n";
    writeBytes(root.file("share/i18n/language.lg"), index);
    const struct {
        const char* choice; // language.ini, null for none
        const char* locale;
        int language;
    } cases[] = {
        {nullptr, "zh_CN.UTF-8", 2},
        {nullptr, "zh_TW.UTF-8@x", 2},
        {nullptr, "de", 3},
        {nullptr, "fr_FR.UTF-8", 1},
        {nullptr, "C", 1},
        {nullptr, "", 1},
        {"[Current]\nLangID=3\n", "zh_CN.UTF-8", 3},
        {"[Current]\nLangID=9\n", "zh_CN.UTF-8", 2},
        {"[Current]\nLangID=x\n", "fr_FR", 1},
    };
    for (const auto& c : cases) {
        // The choice file is deleted before each case so that a choice from an earlier case cannot
        // decide this one.
        std::remove(folders.languageChoice.c_str());
        if (c.choice != nullptr) {
            writeBytes(folders.languageChoice, c.choice);
        }
        // zh_CN and zh_TW both land on language 2 and "de" on 3, so only the part before the
        // underscore is compared. An unmatched locale, "C" or an empty locale falls back to
        // LangID=1 from the index. A stored choice of 9 is out of range and gives way to the
        // locale, and "x" gives way as well.
        EXPECT_EQ(CLanguage(folders, c.locale).currentLanguage(), c.language)
            << (c.choice != nullptr ? c.choice : "no choice") << c.locale;
    }

    // A portable folder keeps the choice of its language.lg, whatever the locale.
    EXPECT_EQ(CLanguage(platform::portableFolders(root.file("share")), "zh_CN.UTF-8").currentLanguage(), 1);

    std::remove(folders.languageChoice.c_str());
    const CLanguage lang(folders, "zh_CN.UTF-8");
    ASSERT_TRUE(lang.storeCurrentLanguage(3));
    EXPECT_EQ(CLanguage(folders, "zh_CN.UTF-8").currentLanguage(), 3)
        << "a stored choice outranks the locale";
    // The stored choice goes only to config/language.ini, so the install's index stays byte for
    // byte the same.
    EXPECT_EQ(readBytes(root.file("share/i18n/language.lg")), index) << "the install's files are not written";
}

// LC_ALL, then LC_MESSAGES, then LANG: the first one that is set and not empty gives the locale.
// LANGUAGE overrides that result with its first non-empty entry, unless the result is a C locale
// or empty. For example, "de:fr" over zh_CN gives "de", while "de" with nothing else set gives "".
TEST(Language, TheMessagesLocaleIsTheFirstSetVariableAndLanguageOrdersIt) {
    const struct {
        const char *language, *all, *messages, *lang;
        const char* locale;
    } cases[] = {
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "zh_CN.UTF-8"},
        {nullptr, "de_DE.UTF-8", "fr_FR", "zh_CN.UTF-8", "de_DE.UTF-8"},
        {nullptr, "", "fr_FR", "zh_CN.UTF-8", "fr_FR"},
        {"de:fr", nullptr, nullptr, "zh_CN.UTF-8", "de"},
        {"de:fr", nullptr, nullptr, "C.UTF-8", "C.UTF-8"},
        {"de", nullptr, nullptr, nullptr, ""},
        {":de", nullptr, nullptr, "zh_CN", "zh_CN"},
    };
    const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // The four variables are saved before the cases and restored after them, so later tests see
    // the environment they started with.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const auto& c : cases) {
        // The order of values matches names, so values[i] sets names[i].
        const char* values[] = {c.language, c.all, c.messages, c.lang};
        for (int i = 0; i < 4; ++i) {
            values[i] != nullptr ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        }
        EXPECT_EQ(vs::messagesLocale(), c.locale)
            << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
    }
    for (const auto& [name, value] : saved) {
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
}

} // namespace
