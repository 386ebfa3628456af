// AppFolders: where both programs find their read-only data and keep what they write.
//
// Two layouts:
//  - portable: the data lies beside the executables (the build tree, an unpacked folder), and
//    everything the programs write goes there too, as long as that folder takes files;
//  - installed: executables in <prefix>/bin, read-only data in <prefix>/share/vistrel. What the
//    programs write goes to the user's folders, whoever runs them (also root: nothing is ever
//    written below the install).
// The user's folders, used in the installed layout and for a portable folder that takes no files:
//    settings   $XDG_CONFIG_HOME/vistrel   list.dat, sys.ini, known_devices, language.ini
//    state      $XDG_DATA_HOME/vistrel     log/, crash reports, param/
//    pictures   <user's pictures folder>/Vistrel
//    records    <user's videos folder>/Vistrel, downloads in its Downloads/
// The pictures and videos folders are the ones xdg-user-dirs names in user-dirs.dirs, else
// ~/Pictures and ~/Videos.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct AppFolders {
    std::string programs;       // the executables
    std::string data;           // read-only: i18n/, art/, resource/, logo.bmp
    std::string settings;       // list.dat, sys.ini, known_devices
    std::string state;          // log/, crash reports, param/
    std::string pictures;       // default picture folder (sys.ini may name another)
    std::string records;        // default record folder (sys.ini may name another)
    std::string downloads;      // recordings downloaded from devices, one folder per device
    std::string languageChoice; // the file whose [Current] LangID is the chosen language
    std::string playbackProgram;
    bool installed = false;   // data from <prefix>/share/vistrel
    bool userFolders = false; // writes go to the user's folders

    std::string listFile() const;
    std::string settingsFile() const; // sys.ini
    std::string knownDevicesFile() const;
    std::string logFolder() const;
};

// Every folder the one given folder, as the programs have always kept it (tests, tools, and a
// portable folder that takes files).
AppFolders portableFolders(const std::string& programFolder);

// The value of an environment variable, or null.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The folders for executables in programFolder. programFolderWritable is asked only for the
// portable layout.
AppFolders resolveAppFolders(const std::string& programFolder,
                             const std::function<bool()>& programFolderWritable,
                             const EnvironmentLookup& environment);

// The running program's folders, resolved once from its executable's folder and its environment.
const AppFolders& appFolders();

// Creates the settings folder and the state folder with its param/ (mode 0700: list.dat holds
// passwords) when writes go to the user's folders; nothing in the portable layout. A portable
// folder that takes no files gives its list.dat, sys.ini and known_devices to a settings folder
// that holds none of them yet (never over a file there), its sys.ini without the record and
// picture folders it names inside itself. False when a folder or file could not be made (the
// files in it then fail as they are written, each with its own message).
bool prepareAppFolders(const AppFolders& folders);

} // namespace platform
