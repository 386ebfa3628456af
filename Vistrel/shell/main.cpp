// Vistrel, the live client: start-up in the order the program has always kept.
#include "Vistrel/engine/grid_layout.h"
#include "Vistrel/engine/language_marker.h"
#include "Vistrel/shell/CMainFrame.h"
#include "common/language.h"
#include "common/library_api.h"
#include "common/qt/art.h"
#include "common/qt/qt_language.h"
#include "platform/app_folders.h"
#include "platform/crash_report.h"
#include "platform/qt/termination_signals.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStringList>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vistrel");
    QGuiApplication::setDesktopFileName("vistrel"); // (its desktop entry: the dock's icon and name)
    // The program folder when it is a portable one, else the install's data and the user's folders.
    const platform::AppFolders& folders = platform::appFolders();
    platform::prepareAppFolders(folders);
    // The application's language object reads the current language before anything else.
    vs::CLanguage language(folders);
    language.setSection("Vistrel");
    // Qt's own texts (standard buttons, the folder browser, dates) speak the program's language.
    vs::useLanguageForQt(language);
    platform::installCrashHandler(folders.state);
    vs::setArtFolder(QString::fromStdString(folders.data));
    // (Registering controls, OLE, the framework's registry key and the named mutex of the
    // Windows program have nothing to do on Linux.)
    vistrel::writeLanguageMarker(folders.state, language.currentLanguage());

    vs::SystemLibraries libraries;
    vistrel::CMainFrame frame(libraries, folders);
    // The stream statistics file: one line per open window every 10 s (--stats FILE, or
    // VISTREL_STATS).
    const QStringList arguments = QApplication::arguments();
    const qsizetype stats = arguments.indexOf("--stats");
    if (stats >= 0 && stats + 1 < arguments.size()) {
        frame.view()->engine().setStatsFile(QFile::encodeName(arguments[stats + 1]).toStdString());
    } else if (const char* file = std::getenv("VISTREL_STATS"); file != nullptr && file[0] != '\0') {
        frame.view()->engine().setStatsFile(file);
    }
    const int split = frame.settings().initialSplitCount;
    if (vistrel::isSplitCount(split)) {
        frame.view()->splitCommand(vistrel::commandOfSplit(split));
    }
    // kill, logout and shutdown close the main window as the operator would: every recording is
    // closed and indexed before the program ends.
    platform::closeOnTerminationSignals([&frame] { frame.close(); });
    frame.showAtItsPlace();
    return QApplication::exec();
}
