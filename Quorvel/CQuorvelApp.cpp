#include "Quorvel/CQuorvelApp.h"

#include "Quorvel/CQuorvelDlg.h"
#include "common/library_api.h"
#include "common/qt/art.h"
#include "platform/crash_report.h"
#include "platform/file_system.h"
#include "platform/qt/termination_signals.h"

#include <QApplication>

namespace quorvel {

int CQuorvelApp::run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvel");
    const std::string folder = platform::programFolder();
    platform::installCrashHandler(folder);
    vs::setArtFolder(QString::fromStdString(folder));
    vs::SystemLibraries libraries;
    CQuorvelDlg dialog(libraries, folder);
    platform::closeOnTerminationSignals([&dialog] { dialog.close(); });
    dialog.show();
    // --play-newest: search the first device and play its newest recording (the demo).
    if (QApplication::arguments().contains("--play-newest")) {
        dialog.playNewestWhenFound();
    }
    return QApplication::exec();
}

} // namespace quorvel
