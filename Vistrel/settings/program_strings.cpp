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
    {kStrFolderUnusable, "The folder %s cannot be created or written to. Choose another folder.",
     "无法创建或写入文件夹 %s，请选择其他文件夹。"},
    {kStrSettingsNotSaved, "The settings could not be written to %s. They hold until the program ends.",
     "无法写入设置文件 %s，设置仅在程序退出前有效。"},
};

} // namespace

StringTable stringTableOf(const CLanguage& language) {
    const std::string& path = language.textFilePath();
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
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
