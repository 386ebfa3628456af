// Both programs in the installed layout: the live client speaks the user's language and keeps the
// device list, settings and recordings in the user's folders, the playback program finds the same
// ones there, and nothing is written below the install.
#include "Quorvel/CQuorvelDlg.h"
#include "Quorvel/local/local_files.h"
#include "Vistrel/devices/CDevListDlg.h"
#include "Vistrel/devices/CDeviceAddModifyDlg.h"
#include "Vistrel/shell/CMainFrame.h"
#include "common/device_list_file.h"
#include "platform/app_folders.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"
#include "tests/support/library_double.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"

#include <QComboBox>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry below a folder with its size and change time: what a program wrote there shows.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> contentsOf(const std::string& folder) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        entries[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    }
    return entries;
}

// An environment variable set (or unset) for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(InstalledLayout, ADeviceAddedInTheLiveClientIsFoundByThePlaybackProgram) {
    vs::test::TempFolder root;
    const std::string share = root.file("usr/share/vistrel");
    platform::createFolders(root.file("usr/bin"));
    platform::createFolders(share);
    vs::test::copyProgramData(share);
    // The user's locale decides the language, whatever the machine's is.
    const ScopedVariable language("LANGUAGE", nullptr);
    const ScopedVariable locale("LC_ALL", "zh_CN.UTF-8");
    const std::map<std::string, std::string> environment{{"HOME", root.file("home")}};
    const platform::AppFolders folders = platform::resolveAppFolders(
        root.file("usr/bin"), [] { return true; },
        [&environment](const char* name) {
            const auto v = environment.find(name);
            return v == environment.end() ? nullptr : v->second.c_str();
        });
    ASSERT_TRUE(folders.installed);
    const auto installBefore = contentsOf(root.file("usr"));
    ASSERT_TRUE(platform::prepareAppFolders(folders));

    vs::test::LibraryDouble libs;
    auto frame = std::make_unique<vistrel::CMainFrame>(libs, folders);
    EXPECT_EQ(frame->view()->language().currentLanguage(), 2) << "the user's language, Chinese";
    vistrel::CDevListDlg* list = frame->deviceList();
    list->setEditor([](vistrel::CDeviceAddModifyDlg& e) {
        vistrel::DeviceForm form =
            vistrel::DeviceForm::ofSearchResult("Gate", "127.0.0.1", "9000", "VSIM0001");
        form.p2p = false;
        e.setForm(form);
        e.accept();
        return e.result() == QDialog::Accepted;
    });
    list->add();
    const std::string recordFolder = frame->settings().recordFolder;
    frame.reset();

    EXPECT_EQ(vs::readDeviceListFile(root.file("home/.config/vistrel/list.dat")).size(), 1u);
    EXPECT_TRUE(platform::pathExists(root.file("home/.config/vistrel/sys.ini")));
    EXPECT_EQ(recordFolder, root.file("home/Videos/Vistrel"));
    EXPECT_TRUE(platform::isFolder(root.file("home/Pictures/Vistrel")));

    quorvel::CQuorvelDlg playback(libs, folders);
    auto* selector = playback.findChild<QComboBox*>("1015");
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(selector->count(), 1);
    EXPECT_EQ(selector->itemText(0), "Gate");
    EXPECT_EQ(quorvel::recordRoot(folders), recordFolder + "/RecordFiles") << "where the live client records";

    EXPECT_EQ(contentsOf(root.file("usr")), installBefore) << "nothing written below the install";
}

} // namespace
