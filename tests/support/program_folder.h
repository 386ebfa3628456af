// A program folder with the live client's data files (language files, art, PTZ pictures), as the
// build puts them next to the program; the art is looked up there.
#pragma once

#include "common/qt/art.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <string>

namespace vs::test {

struct ProgramFolder {
    TempFolder dir;
    ProgramFolder() {
        namespace fs = std::filesystem;
        fs::copy(std::string(VS_SOURCE_DIR) + "/i18n", dir.file("i18n"));
        fs::copy(std::string(VS_BIN_DIR) + "/art", dir.file("art"));
        fs::copy(std::string(VS_SOURCE_DIR) + "/resource", dir.file("resource"));
        vs::setArtFolder(QString::fromStdString(dir.path()));
    }
    std::string path() const { return dir.path(); }
    std::string file(const std::string& name) const { return dir.file(name); }
};

} // namespace vs::test
