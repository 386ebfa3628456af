// param/languageVer.js: the language of the device parameter pages, written at every start.
#pragma once

#include <string>

namespace vistrel {

// "var language=N;" for a language ID (2 → 0, 4 → 9, 5 → 3, 6 → 5, 7 → 4, any other → 7).
std::string languageMarker(int languageId);
// Writes the marker for the language into <folder>/param/languageVer.js (no line end); silently
// nothing when that param folder is missing. The folder is the state folder (platform/app_folders.h).
void writeLanguageMarker(const std::string& folder, int languageId);

} // namespace vistrel
