#include "Quorvel/CQuorvelApp.h"

#include "Quorvel/CQuorvelDlg.h"
#include "common/library_api.h"
#include "common/qt/art.h"
#include "common/qt/qt_language.h"
#include "platform/app_folders.h"
#include "platform/crash_report.h"
#include "platform/qt/termination_signals.h"

#include <QApplication>

namespace quorvel {

int CQuorvelApp::run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvel");
    QGuiApplication::setDesktopFileName("quorvel"); // (its desktop entry: the dock's icon and name)
    // The same folders as the live client's: its list.dat, sys.ini and recordings.
    const platform::AppFolders& folders = platform::appFolders();
    platform::prepareAppFolders(folders);
    vs::CLanguage language(folders);
    language.setSection("Quorvel");
    vs::useLanguageForQt(language); // Qt's own texts (buttons, the folder browser, the calendar)
    platform::installCrashHandler(folders.state);
    vs::setArtFolder(QString::fromStdString(folders.data));
    vs::SystemLibraries libraries;
    CQuorvelDlg dialog(libraries, folders);
    platform::closeOnTerminationSignals([&dialog] { dialog.close(); });
    dialog.show();
    // --play-newest: search the first device and play its newest recording (the demo).
    if (QApplication::arguments().contains("--play-newest")) {
        dialog.playNewestWhenFound();
    }
    return QApplication::exec();
}

} // namespace quorvel
