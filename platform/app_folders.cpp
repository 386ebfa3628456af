#include "platform/app_folders.h"

#include "platform/file_system.h"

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

// An XDG base folder: the variable when it holds an absolute path (the specification ignores
// relative ones), else home + fallback.
std::string baseFolder(const EnvironmentLookup& environment, const char* variable, const std::string& home,
                       const char* fallback) {
    const std::string value = environmentValue(environment, variable);
    return !value.empty() && value.front() == '/' ? value : joinPath(home, fallback);
}

// One folder of user-dirs.dirs (lines NAME="$HOME/sub" or NAME="/absolute"); empty when the file
// does not name it in one of those forms.
std::string userDirectory(const std::string& configHome, const std::string& home, std::string_view name) {
    const auto text = readWholeFile(joinPath(configHome, "user-dirs.dirs"), kMaxUserDirsBytes);
    if (!text) {
        return {};
    }
    std::string found;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (line.substr(0, name.size()) != name || line.substr(name.size(), 2) != "=\"") {
            continue;
        }
        line.remove_prefix(name.size() + 2);
        const auto close = line.find('"');
        if (close == std::string_view::npos) {
            continue;
        }
        std::string_view value = line.substr(0, close);
        if (value.substr(0, 6) == "$HOME/" || value == "$HOME") {
            found = joinPath(home, value.substr(5));
        } else if (!value.empty() && value.front() == '/') {
            found = std::string(value);
        }
        // (a later line names the folder again: the last one counts, as for the shell)
    }
    // "..", an escape or a quote inside are nothing a folder name of this file holds.
    if (found.find("/..") != std::string::npos || found.find('\\') != std::string::npos) {
        return {};
    }
    return found;
}

std::string parentFolder(const std::string& folder) {
    const auto slash = folder.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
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
    std::string pictures = userDirectory(configHome, home, "XDG_PICTURES_DIR");
    std::string videos = userDirectory(configHome, home, "XDG_VIDEOS_DIR");
    f.pictures = joinPath(pictures.empty() ? joinPath(home, "Pictures") : pictures, kMediaFolder);
    f.records = joinPath(videos.empty() ? joinPath(home, "Videos") : videos, kMediaFolder);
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
    bool ok = true;
    std::vector<std::string> created;
    if (createFolders(folders.settings, created)) {
        if (!created.empty()) {
            chmod(folders.settings.c_str(), 0700);
        }
    } else {
        ok = false;
    }
    ok &= createFolders(joinPath(folders.state, "param"));
    return ok;
}

} // namespace platform
