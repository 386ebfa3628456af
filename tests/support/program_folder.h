// A program folder with the live client's data files (language files, art, PTZ pictures), as the
// build puts them next to the program; the art is looked up there.
#pragma once

#include "common/qt/art.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <string>

namespace vs::test {

// Copies the data files into folder (which must exist) and looks the art up there.
inline void copyProgramData(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::copy(std::string(VS_SOURCE_DIR) + "/i18n", folder + "/i18n");
    fs::copy(std::string(VS_BIN_DIR) + "/art", folder + "/art");
    fs::copy(std::string(VS_SOURCE_DIR) + "/resource", folder + "/resource");
    vs::setArtFolder(QString::fromStdString(folder));
}

struct ProgramFolder {
    TempFolder dir;
    ProgramFolder() { copyProgramData(dir.path()); }
    std::string path() const { return dir.path(); }
    std::string file(const std::string& name) const { return dir.file(name); }
    platform::AppFolders folders() const { return dir.folders(); }
};

} // namespace vs::test
