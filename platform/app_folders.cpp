#include "platform/app_folders.h"

#include "platform/file_system.h"
#include "platform/ini_profile.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr const char* kSuiteFolder = "vistrel";
// The folder below the user's pictures and videos folders.
constexpr const char* kMediaFolder = "Vistrel";
// user-dirs.dirs is a few lines; anything larger is not one.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

std::string environmentValue(const EnvironmentLookup& environment, const char* name) {
    const char* value = environment ? environment(name) : nullptr;
    return value != nullptr ? std::string(value) : std::string();
}

std::string homeFolder(const EnvironmentLookup& environment) {
    std::string home = environmentValue(environment, "HOME");
    if (!home.empty() && home.front() == '/') {
        return home;
    }
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

// An XDG base folder: the variable when it holds an absolute path (a relative one is not a base
// folder and is ignored), else home + fallback.
std::string baseFolder(const EnvironmentLookup& environment, const char* variable, const std::string& home,
                       const char* fallback) {
    const std::string value = environmentValue(environment, variable);
    return !value.empty() && value.front() == '/' ? value : joinPath(home, fallback);
}

// A folder value of user-dirs.dirs: "$HOME/sub" or "/absolute"; empty for anything else, and for
// "..", an escape or a quote inside, which no folder name of this file holds.
std::string userDirectoryValue(std::string_view value, const std::string& home) {
    std::string folder;
    if (value.substr(0, 6) == "$HOME/" || value == "$HOME") {
        folder = joinPath(home, value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
        folder = std::string(value);
    }
    if (folder.find("/..") != std::string::npos || folder.find('\\') != std::string::npos) {
        return {};
    }
    return folder;
}

struct MediaFolders {
    std::string pictures;
    std::string videos;
};

// The pictures and videos folders that user-dirs.dirs names (lines NAME="value"; a later line
// naming a folder again counts, as for the shell); empty where it names none usable.
MediaFolders userMediaFolders(const std::string& configHome, const std::string& home) {
    MediaFolders found;
    const auto text = readWholeFile(joinPath(configHome, "user-dirs.dirs"), kMaxUserDirsBytes);
    if (!text) {
        return found;
    }
    const std::pair<std::string_view, std::string*> names[] = {{"XDG_PICTURES_DIR", &found.pictures},
                                                               {"XDG_VIDEOS_DIR", &found.videos}};
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        for (const auto& [name, folder] : names) {
            if (line.substr(0, name.size()) != name || line.substr(name.size(), 2) != "=\"") {
                continue;
            }
            const std::string_view quoted = line.substr(name.size() + 2);
            const auto close = quoted.find('"');
            if (close != std::string_view::npos) {
                *folder = userDirectoryValue(quoted.substr(0, close), home);
            }
        }
    }
    return found;
}

// The settings a portable folder that takes no files gives the user's settings folder when that
// holds none of them yet (so never over the user's own, nor again for a file the user removed
// while keeping the others). Its sys.ini no longer names folders inside the portable folder,
// which takes no recordings or pictures: the user's folders stand in for them.
bool adoptPortableSettings(const AppFolders& folders) {
    const char* const names[] = {"list.dat", "sys.ini", "known_devices"};
    for (const char* name : names) {
        struct stat st {};
        if (lstat(joinPath(folders.settings, name).c_str(), &st) == 0 || errno != ENOENT) {
            return true;
        }
    }
    bool ok = true;
    for (const std::string name : names) {
        auto bytes = readWholeFile(joinPath(folders.programs, name));
        if (!bytes) {
            continue;
        }
        if (name == "sys.ini") {
            IniDocument ini = IniDocument::parse(*bytes);
            for (const char* key : {"PICTURE", "RECORD"}) {
                const std::string folder = ini.value("PATH", key).value_or(""); // (sys.ini's section)
                if (folder == folders.programs || folder.starts_with(folders.programs + "/")) {
                    ini.set("PATH", key, "");
                }
            }
            *bytes = ini.serialize();
        }
        // (Another program starting at the same time may have put it there first: its copy stays.)
        ok &= createFileAtomically(joinPath(folders.settings, name), *bytes, 0600) ||
              pathExists(joinPath(folders.settings, name));
    }
    return ok;
}

} // namespace

std::string AppFolders::listFile() const {
    return joinPath(settings, "list.dat");
}
std::string AppFolders::settingsFile() const {
    return joinPath(settings, "sys.ini");
}
std::string AppFolders::knownDevicesFile() const {
    return joinPath(settings, "known_devices");
}
std::string AppFolders::logFolder() const {
    return joinPath(state, "log");
}

AppFolders portableFolders(const std::string& programFolder) {
    AppFolders f;
    f.programs = f.data = f.settings = f.state = programFolder;
    f.pictures = joinPath(programFolder, "Picture");
    f.records = joinPath(programFolder, "Record");
    f.downloads = joinPath(programFolder, "Downloads");
    f.languageChoice = joinPath(programFolder, "i18n/language.lg");
    f.playbackProgram = joinPath(programFolder, "Quorvel");
    return f;
}

AppFolders resolveAppFolders(const std::string& programFolder,
                             const std::function<bool()>& programFolderWritable,
                             const EnvironmentLookup& environment) {
    const std::string share = joinPath(parentFolder(programFolder), "share/vistrel");
    const bool installed = !isFolder(joinPath(programFolder, "i18n")) && isFolder(joinPath(share, "i18n"));
    if (!installed && programFolderWritable && programFolderWritable()) {
        return portableFolders(programFolder);
    }
    AppFolders f = portableFolders(programFolder);
    f.installed = installed;
    f.userFolders = true;
    if (installed) {
        f.data = share;
        f.playbackProgram = joinPath(programFolder, "quorvel");
    }
    const std::string home = homeFolder(environment);
    const std::string configHome = baseFolder(environment, "XDG_CONFIG_HOME", home, ".config");
    f.settings = joinPath(configHome, kSuiteFolder);
    f.state = joinPath(baseFolder(environment, "XDG_DATA_HOME", home, ".local/share"), kSuiteFolder);
    const MediaFolders media = userMediaFolders(configHome, home);
    f.pictures = joinPath(media.pictures.empty() ? joinPath(home, "Pictures") : media.pictures, kMediaFolder);
    f.records = joinPath(media.videos.empty() ? joinPath(home, "Videos") : media.videos, kMediaFolder);
    f.downloads = joinPath(f.records, "Downloads");
    f.languageChoice = joinPath(f.settings, "language.ini");
    return f;
}

const AppFolders& appFolders() {
    static const AppFolders folders = [] {
        const std::string program = programFolder();
        return resolveAppFolders(
            program, [&program] { return canWriteInFolder(program); },
            [](const char* name) { return std::getenv(name); });
    }();
    return folders;
}

bool prepareAppFolders(const AppFolders& folders) {
    if (!folders.userFolders) {
        return true;
    }
    // Private to the user (list.dat holds passwords), as are the XDG base folders made with them.
    std::vector<std::string> created;
    const bool settings = createFolders(folders.settings, created, 0700);
    const bool state = createFolders(joinPath(folders.state, "param"), created, 0700);
    const bool adopted = !settings || folders.installed || adoptPortableSettings(folders);
    return settings && state && adopted;
}

} // namespace platform
