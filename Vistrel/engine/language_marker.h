// param/languageVer.js: the language of the device parameter pages, written at every start.
#pragma once

#include <string>

namespace vistrel {

// "var language=N;" for a language ID (2 → 0, 4 → 9, 5 → 3, 6 → 5, 7 → 4, any other → 7).
std::string languageMarker(int languageId);
// Writes the marker for the language into <program folder>/param/languageVer.js (no line end);
// silently nothing when the folder is missing.
void writeLanguageMarker(const std::string& programFolder, int languageId);

} // namespace vistrel
