// The live client's own string table: the texts that do not come from the language files (the
// settings dialog's refusals), in English and in Chinese.
#pragma once

#include <string>

namespace vs {

class CLanguage;

enum ProgramString : int {
    kStrFileLengthOutOfRange = 17016,
    kStrTimeLengthOutOfRange = 17017,
    kStrReserveTooSmall = 17018,
};

enum class StringTable { English, Chinese };

// The table that goes with the current language: Chinese when its text file is a Chinese one (its
// name begins with "zh", as zh_CN.lng), English for every other language.
StringTable stringTableOf(const CLanguage& language);

// The text of a string; empty for a number the table does not hold.
std::string programString(int number, StringTable table);

} // namespace vs
