/*
 * Maps the program's own message numbers to English or Chinese text from a fixed table, and picks
 * the table from the file name of the current language's text file.
 */
#include "Vistrel/settings/program_strings.h"

#include "common/language.h"

#include <strings.h>

namespace vs {
namespace {

struct Entry {
    int number;
    const char* english;
    const char* chinese;
};

constexpr Entry kTable[] = {
    {kStrFileLengthOutOfRange, "Out bound of record file length", "录像打包文件大小不合理"},
    {kStrTimeLengthOutOfRange, "Out bound of record time", "录像打包时长不合理"},
    {kStrReserveTooSmall, "Reserve disk space too small", "保留磁盘空间不合理"},
};

} // namespace

StringTable stringTableOf(const CLanguage& language) {
    const std::string& path = language.textFilePath();
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the file name is compared, on its first two bytes and ignoring case: "zh_CN.lng" and
    // "ZH.lng" give Chinese, while "/zh/en.lng" gives English because the folder part is cut off
    // first.
    return strncasecmp(name.c_str(), "zh", 2) == 0 ? StringTable::Chinese : StringTable::English;
}

std::string programString(int number, StringTable table) {
    for (const Entry& e : kTable) {
        if (e.number == number) {
            return table == StringTable::Chinese ? e.chinese : e.english;
        }
    }
    return {};
}

} // namespace vs
