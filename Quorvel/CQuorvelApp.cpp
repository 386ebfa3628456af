#include "Quorvel/CQuorvelApp.h"

#include "Quorvel/CQuorvelDlg.h"
#include "Quorvel/running_instance.h"
#include "common/library_api.h"
#include "common/qt/art.h"
#include "common/qt/qt_language.h"
#include "platform/app_folders.h"
#include "platform/crash_report.h"
#include "platform/qt/termination_signals.h"

#include <QApplication>
#include <cstdio>
#include <vector>

namespace quorvel {

int CQuorvelApp::run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvel");
    QGuiApplication::setDesktopFileName("quorvel"); // (its desktop entry: the dock's icon and name)
    // The same folders as the live client's: its list.dat, sys.ini and recordings.
    QString error;
    const std::optional<StartRequest> request = parseStartRequest(QApplication::arguments().mid(1), &error);
    if (!request) {
        std::fprintf(stderr, "Quorvel: %s\nusage: Quorvel [--device NAME] [--from YYYY-MM-DD[ hh:mm[:ss]]]\n",
                     qPrintable(error));
        return 2;
    }
    const platform::AppFolders& folders = platform::appFolders();
    platform::prepareAppFolders(folders);
    // One playback program per data folder: a second start hands its request over and ends.
    RunningInstance running(folders.state);
    if (!running.becomeFirst()) {
        if (running.handOver(*request)) {
            return 0;
        }
        std::fprintf(stderr, "Quorvel: another Quorvel of this folder runs but does not answer\n");
        return 1;
    }
    // Listening at once: a start while this window is still being made waits for it.
    CQuorvelDlg* window = nullptr;
    std::vector<StartRequest> early;
    if (!running.listen([&window, &early](const StartRequest& later) {
            if (window != nullptr) {
                window->showDevice(later.device, later.from);
            } else if (early.size() < 16) {
                early.push_back(later);
            }
        })) {
        std::fprintf(stderr, "Quorvel: later starts cannot reach this one; each will run on its own\n");
    }
    vs::CLanguage language(folders);
    language.setSection("Quorvel");
    vs::useLanguageForQt(language); // Qt's own texts (buttons, the folder browser, the calendar)
    platform::installCrashHandler(folders.state);
    vs::setArtFolder(QString::fromStdString(folders.data));
    vs::SystemLibraries libraries;
    CQuorvelDlg dialog(libraries, folders);
    platform::closeOnTerminationSignals([&dialog] { dialog.close(); });
    dialog.show();
    if (request->asksSomething()) {
        dialog.showDevice(request->device, request->from);
    }
    window = &dialog;
    for (const StartRequest& later : early) {
        dialog.showDevice(later.device, later.from);
    }
    // --play-newest: search the device and play its newest recording (the demo).
    if (request->playNewest) {
        dialog.playNewestWhenFound();
    }
    return QApplication::exec();
}

} // namespace quorvel
