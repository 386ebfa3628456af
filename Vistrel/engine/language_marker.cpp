/*
 * Turns the program's language ID into the one-line script the device parameter pages read, and
 * writes it into the state folder's param folder.
 */
#include "Vistrel/engine/language_marker.h"

#include "platform/file_system.h"

namespace vistrel {

std::string languageMarker(int languageId) {
    // 7 is the value for every ID the switch does not name.
    int web = 7;
    switch (languageId) {
    case 2:
        web = 0;
        break;
    case 4:
        web = 9;
        break;
    case 5:
        web = 3;
        break;
    case 6:
        web = 5;
        break;
    case 7:
        web = 4;
        break;
    default:
        break;
    }
    return "var language=" + std::to_string(web) + ";";
}

void writeLanguageMarker(const std::string& folder, int languageId) {
    const std::string param = platform::joinPath(folder, "param");
    if (!platform::isFolder(param)) {
        return;
    }
    platform::replaceFileAtomically(platform::joinPath(param, "languageVer.js"), languageMarker(languageId));
}

} // namespace vistrel
