#include "platform/qt/program_start.h"

#include <QProcess>

namespace platform {

bool startProgram(const std::string& path, const std::string& workingFolder) {
    return QProcess::startDetached(QString::fromStdString(path), {}, QString::fromStdString(workingFolder));
}

} // namespace platform
