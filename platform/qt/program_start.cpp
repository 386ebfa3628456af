/*
 * Starts a detached process through Qt, passing each argument unchanged as one list entry.
 */
#include "platform/qt/program_start.h"

#include <QProcess>

namespace platform {

bool startProgram(const std::string& path, const std::string& workingFolder,
                  const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& a : arguments) {
        list << QString::fromStdString(a);
    }
    // Only startDetached's success is returned.
    return QProcess::startDetached(QString::fromStdString(path), list, QString::fromStdString(workingFolder));
}

} // namespace platform
