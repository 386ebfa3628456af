/*
 * Tests how resolveAppFolders chooses the program, data, settings, state, picture and record
 * folders from the executable's folder, a writability probe and an environment lookup, and how
 * prepareAppFolders then creates or seeds those folders. A folder with i18n beside the executable
 * is taken as portable. A bin folder with share/vistrel/i18n beside it is taken as an install, and
 * an install gets the user's folders. Each test builds both layouts in a temporary folder and
 * passes HOME and the XDG variables through Environment rather than through the process
 * environment.
 */
#include "platform/app_folders.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::AppFolders;
using vs::test::permissionsOf;
using vs::test::TempFolder;
using vs::test::writeBytes;

// Answers environment lookups from a map: the lookup gives the value's c_str, or nullptr for a
// name that is not set.
struct Environment {
    std::map<std::string, std::string> values;
    platform::EnvironmentLookup lookup() const {
        // The lambda captures this, so the Environment must outlive every use of the lookup it
        // returns, and the pointers it gives stay valid only while values is unchanged.
        return [this](const char* name) {
            const auto v = values.find(name);
            return v == values.end() ? nullptr : v->second.c_str();
        };
    }
};

// A program folder as the build tree has it (i18n beside the executables) and an install
// (bin/ and share/vistrel/i18n).
struct Layouts {
    // root is declared first so that it exists before the members below, which are built from
    // root.file, are initialised.
    TempFolder root;
    std::string portable = root.file("portable");
    std::string installedBin = root.file("usr/bin");
    std::string home = root.file("home");
    Layouts() {
        // i18n beside the executable's folder marks the build-tree layout; share/vistrel/i18n
        // beside bin marks the installed one.
        platform::createFolders(portable + "/i18n");
        platform::createFolders(installedBin);
        platform::createFolders(root.file("usr/share/vistrel/i18n"));
        platform::createFolders(home);
    }
};

TEST(AppFolders, ThePortableFolderKeepsEverythingTheInstallUsesTheUsersFolders) {
    Layouts l;
    Environment env{{{"HOME", l.home}}};
    int asked = 0;
    // Makes a writability probe with a fixed answer that counts its calls in asked, so the test
    // can tell whether resolveAppFolders tried the folder at all.
    const auto writable = [&asked](bool answer) {
        return [&asked, answer] {
            ++asked;
            return answer;
        };
    };

    // A writable portable folder keeps every role in itself, and userFolders stays false.
    const AppFolders portable = platform::resolveAppFolders(l.portable, writable(true), env.lookup());
    EXPECT_FALSE(portable.userFolders);
    for (const std::string* f : {&portable.programs, &portable.data, &portable.settings, &portable.state}) {
        EXPECT_EQ(*f, l.portable);
    }
    EXPECT_EQ(portable.listFile(), l.portable + "/list.dat");
    EXPECT_EQ(portable.pictures, l.portable + "/Picture");
    EXPECT_EQ(portable.records, l.portable + "/Record");
    EXPECT_EQ(portable.downloads, l.portable + "/Downloads");
    EXPECT_EQ(portable.languageChoice, l.portable + "/i18n/language.lg") << "the choice stays in language.lg";
    EXPECT_EQ(portable.playbackProgram, l.portable + "/Quorvel");

    // The same folder on a medium that takes no files: read from it, write to the user's folders.
    const AppFolders readOnly = platform::resolveAppFolders(l.portable, writable(false), env.lookup());
    EXPECT_TRUE(readOnly.userFolders);
    EXPECT_FALSE(readOnly.installed);
    EXPECT_EQ(readOnly.data, l.portable);
    EXPECT_EQ(readOnly.settings, l.home + "/.config/vistrel");
    EXPECT_EQ(readOnly.playbackProgram, l.portable + "/Quorvel");

    // Installed: the user's folders even for a user who could write below the install (root).
    asked = 0;
    const AppFolders installed = platform::resolveAppFolders(l.installedBin, writable(true), env.lookup());
    EXPECT_EQ(asked, 0) << "nothing is tried below the install";
    EXPECT_TRUE(installed.installed);
    EXPECT_TRUE(installed.userFolders);
    EXPECT_EQ(installed.programs, l.installedBin);
    EXPECT_EQ(installed.data, l.root.file("usr/share/vistrel"));
    // The installed playback program's name is lower case; the portable one is capitalised.
    EXPECT_EQ(installed.playbackProgram, l.installedBin + "/quorvel");
    EXPECT_EQ(installed.settings, l.home + "/.config/vistrel");
    EXPECT_EQ(installed.listFile(), l.home + "/.config/vistrel/list.dat");
    EXPECT_EQ(installed.settingsFile(), l.home + "/.config/vistrel/sys.ini");
    EXPECT_EQ(installed.knownDevicesFile(), l.home + "/.config/vistrel/known_devices");
    // When installed, the language choice is kept in language.ini in the settings folder, not in
    // i18n/language.lg as in the portable folder.
    EXPECT_EQ(installed.languageChoice, l.home + "/.config/vistrel/language.ini");
    EXPECT_EQ(installed.state, l.home + "/.local/share/vistrel");
    EXPECT_EQ(installed.logFolder(), l.home + "/.local/share/vistrel/log");
    EXPECT_EQ(installed.pictures, l.home + "/Pictures/Vistrel");
    EXPECT_EQ(installed.records, l.home + "/Videos/Vistrel");
    EXPECT_EQ(installed.downloads, l.home + "/Videos/Vistrel/Downloads");
}

TEST(AppFolders, TheXdgVariablesAndTheUsersFolderNamesAreTakenWhenTheyHoldAbsolutePaths) {
    Layouts l;
    const std::string config = l.root.file("cfg");
    platform::createFolders(config);
    // Each case gives the environment, the user-dirs.dirs text and the four folders expected. For
    // example, XDG_PICTURES_DIR="$HOME/Bilder" gives home + /Bilder/Vistrel, while a relative,
    // unquoted, climbing or oversized entry leaves the default Pictures or Videos folder.
    const struct {
        const char* name;
        std::map<std::string, std::string> env;
        std::string userDirs; // user-dirs.dirs of the config folder, "" for none
        std::string settings, state, pictures, records;
    } cases[] = {
        {"XDG variables",
         {{"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", "/srv/data"}},
         "",
         config + "/vistrel",
         "/srv/data/vistrel",
         l.home + "/Pictures/Vistrel",
         l.home + "/Videos/Vistrel"},
        {"relative XDG variables are ignored",
         {{"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "data"}},
         "",
         l.home + "/.config/vistrel",
         l.home + "/.local/share/vistrel",
         l.home + "/Pictures/Vistrel",
         l.home + "/Videos/Vistrel"},
        {"localised folder names",
         {{"XDG_CONFIG_HOME", config}},
         "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n  "
         "XDG_VIDEOS_DIR=\"/media/videos\"\n",
         config + "/vistrel",
         l.home + "/.local/share/vistrel",
         l.home + "/Bilder/Vistrel",
         "/media/videos/Vistrel"},
        {"the last line counts; forms the file never holds are ignored",
         {{"XDG_CONFIG_HOME", config}},
         "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\nXDG_VIDEOS_DIR=\"relative\"\n"
         "XDG_VIDEOS_DIR=$HOME/unquoted\nXDG_VIDEOSX_DIR=\"/x\"\n",
         config + "/vistrel",
         l.home + "/.local/share/vistrel",
         l.home + "/B/Vistrel",
         l.home + "/Videos/Vistrel"},
        {"a name that climbs out",
         {{"XDG_CONFIG_HOME", config}},
         "XDG_PICTURES_DIR=\"$HOME/../../etc\"\n",
         config + "/vistrel",
         l.home + "/.local/share/vistrel",
         l.home + "/Pictures/Vistrel",
         l.home + "/Videos/Vistrel"},
        {"a file far larger than one of these",
         {{"XDG_CONFIG_HOME", config}},
         "XDG_PICTURES_DIR=\"/big\"\n" + std::string(128 * 1024, '#'),
         config + "/vistrel",
         l.home + "/.local/share/vistrel",
         l.home + "/Pictures/Vistrel",
         l.home + "/Videos/Vistrel"},
    };
    for (const auto& c : cases) {
        Environment env{c.env};
        env.values["HOME"] = l.home;
        // The file is removed before each case so that a file written for an earlier case does not
        // carry over.
        std::remove((config + "/user-dirs.dirs").c_str());
        if (!c.userDirs.empty()) {
            writeBytes(config + "/user-dirs.dirs", c.userDirs);
        }
        // An empty writability probe is passed, which is allowed because the probe is never called
        // for an install.
        const AppFolders f = platform::resolveAppFolders(l.installedBin, {}, env.lookup());
        EXPECT_EQ(f.settings, c.settings) << c.name;
        EXPECT_EQ(f.state, c.state) << c.name;
        EXPECT_EQ(f.pictures, c.pictures) << c.name;
        EXPECT_EQ(f.records, c.records) << c.name;
    }

    // A HOME that is no absolute path: the account's home folder.
    Environment relativeHome{{{"HOME", "somewhere"}}};
    // With a relative HOME the settings folder is still an absolute path and does not take the
    // relative text.
    const AppFolders f = platform::resolveAppFolders(l.installedBin, {}, relativeHome.lookup());
    EXPECT_EQ(f.settings.front(), '/');
    EXPECT_EQ(f.settings.find("somewhere"), std::string::npos);
}

TEST(AppFolders, PreparingMakesThePrivateSettingsFolderOnlyForTheUsersFolders) {
    Layouts l;
    Environment env{{{"HOME", l.home}}};
    const AppFolders installed = platform::resolveAppFolders(l.installedBin, {}, env.lookup());
    // Preparing the user's folders creates settings, state and state/param with mode 0700.
    ASSERT_TRUE(platform::prepareAppFolders(installed));
    EXPECT_EQ(permissionsOf(installed.settings), 0700) << "list.dat holds passwords";
    EXPECT_EQ(permissionsOf(installed.state + "/param"), 0700);
    EXPECT_EQ(permissionsOf(installed.state), 0700);
    ASSERT_TRUE(platform::prepareAppFolders(installed)) << "a second start finds them";

    // portableFolders builds the portable layout directly, without a writability probe.
    const AppFolders portable = platform::portableFolders(l.portable);
    EXPECT_TRUE(platform::prepareAppFolders(portable));
    EXPECT_FALSE(platform::pathExists(l.portable + "/param")) << "a portable folder is left as it is";
}

TEST(AppFolders, AReadOnlyPortableFolderGivesItsSettingsToAUserFolderThatHasNone) {
    Layouts l;
    Environment env{{{"HOME", l.home}}};
    // 352 bytes of L serve as an opaque list file whose content must be copied byte for byte.
    writeBytes(l.portable + "/list.dat", std::string(352, 'L'));
    writeBytes(l.portable + "/sys.ini",
               "[PATH]\nRECORD=" + l.portable + "/Record\nPICTURE=/srv/pictures\nAUTO_START_VIDEO=1\n");
    writeBytes(l.portable + "/known_devices", "127.0.0.1:9000 sha256:00\n");
    const AppFolders readOnly = platform::resolveAppFolders(
        l.portable, [] { return false; }, env.lookup());

    // The first prepare copies list.dat, known_devices and sys.ini from the portable folder into
    // the user's empty settings folder.
    ASSERT_TRUE(platform::prepareAppFolders(readOnly));
    EXPECT_EQ(platform::readWholeFile(readOnly.listFile()), std::string(352, 'L'));
    EXPECT_EQ(platform::readWholeFile(readOnly.knownDevicesFile()), "127.0.0.1:9000 sha256:00\n");
    const auto ini = platform::IniDocument::load(readOnly.settingsFile());
    EXPECT_EQ(ini.read("PATH", "RECORD", "?"), "") << "the portable folder takes no recordings";
    EXPECT_EQ(ini.read("PATH", "PICTURE", "?"), "/srv/pictures");
    EXPECT_EQ(ini.read("PATH", "AUTO_START_VIDEO", "?"), "1");
    // The copied list is given mode 0600.
    EXPECT_EQ(permissionsOf(readOnly.listFile()), 0600);

    // Later starts: a pin file the user removed is not brought back, nor the list written over.
    std::remove(readOnly.knownDevicesFile().c_str());
    writeBytes(readOnly.listFile(), "the user's own");
    ASSERT_TRUE(platform::prepareAppFolders(readOnly));
    EXPECT_FALSE(platform::pathExists(readOnly.knownDevicesFile()));
    EXPECT_EQ(platform::readWholeFile(readOnly.listFile()), "the user's own");

    // A link of the user's in place of the list, even one whose target is away, is theirs.
    std::remove(readOnly.listFile().c_str());
    // sys.ini is removed as well, so a further seeding would show up as a new sys.ini.
    std::remove(readOnly.settingsFile().c_str());
    ASSERT_EQ(symlink("/media/unmounted/list.dat", readOnly.listFile().c_str()), 0);
    ASSERT_TRUE(platform::prepareAppFolders(readOnly));
    // sys.ini is not copied back, because a list.dat in place, even a dangling link, means the
    // user's folder already has settings.
    EXPECT_FALSE(platform::pathExists(readOnly.settingsFile()));
    struct stat link {};
    // lstat, not stat, looks at the link itself: the prepare left it a link and did not replace
    // it.
    ASSERT_EQ(lstat(readOnly.listFile().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
}

} // namespace
