// CDevListDlg: the device list (dialog 17000), modeless, created hidden with the main window and
// shown by its command and the left panel's button; closing only hides it. Its table shows the
// devices of list.dat (device_list_model.h): add, modify and remove, each saved at once and told
// to the main window (5424, 5425, 5426) so that the device tree follows. Its lower part, folded
// away at first, searches the LAN: each found device with its protocol (ours or ONVIF) and
// whether the list has it already; a double click adds one through the add dialog, and "Add
// selected" adds several at once with one user and password.
#pragma once

#include "Vistrel/devices/CDeviceAddModifyDlg.h"
#include "Vistrel/devices/device_list_model.h"
#include "Vistrel/devices/lan_search.h"
#include "common/language.h"
#include "platform/qt/window_messages.h"

#include <QDialog>
#include <functional>
#include <map>
#include <memory>

class QPushButton;
class QTableWidget;

namespace vistrel {

class CDevListDlg : public QDialog, public platform::MessageHandler {
public:
    CDevListDlg(QWidget* owner, vs::LibraryApi& libs, const vs::CLanguage& language);

    // Loads the list (list.dat at path); false when the file cannot be used (the list stays empty).
    bool openList(const std::string& path);
    DeviceListModel& model() { return model_; }
    QTableWidget* devices() { return devices_; }
    QTableWidget* found() { return found_; }
    QPushButton* button(int id) const;
    bool searchPanelShown() const { return !searchHidden_; }
    // The height the search panel adds below the device table when it is unfolded.
    static constexpr int kSearchPanelHeight = 300;
    int currentRow() const { return current_; }

    void add();
    void modify();
    // Modify for the device with this record id (the tree's context menu): its row becomes the
    // only one selected and the current one.
    void modifyDevice(std::uint32_t id);
    void remove();
    void toggleSearchPanel();
    void search();
    // The search panel unfolded and a search of the network started.
    void showSearch();
    void addFound(int row);
    // The found devices selected that the list does not hold yet, each with the same user and
    // password (asked once); how many were added.
    int addSelectedFound();

    // The editor and the questions the dialog asks (tests answer them).
    using Editor = std::function<bool(CDeviceAddModifyDlg& editor)>;
    void setEditor(Editor editor) { editor_ = std::move(editor); }
    using Question = std::function<bool(const QString& caption, const QString& text)>;
    void setQuestion(Question question) { question_ = std::move(question); }
    // Asks the user and password for several found devices; false when cancelled.
    using Credentials = std::function<bool(std::string& user, std::string& password)>;
    void setCredentials(Credentials credentials) { credentials_ = std::move(credentials); }
    // The columns of the search table.
    enum FoundColumn { kFoundName, kFoundAddress, kFoundPort, kFoundDid, kFoundProtocol, kFoundInList };

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text(const char* key) const;
    void showRow(int row);
    void addFromEditor(CDeviceAddModifyDlg& editor);
    void addRecord(const vs::DeviceRecord& record);
    // The form of a found row, and the marks of the rows whose device the list holds.
    DeviceForm foundForm(int row) const;
    void markListed();
    bool asksCredentials(int devices, std::string& user, std::string& password);
    void tellSaveFailure();
    void takeFound();

    QWidget* owner_;
    const vs::CLanguage& language_;
    vs::LibraryApi& libs_;
    DeviceListModel model_;
    LanSearch search_;
    QTableWidget* devices_;
    QTableWidget* found_;
    std::map<int, QPushButton*> buttons_;
    int current_ = -1;
    bool searchHidden_ = true;
    bool placed_ = false;
    Editor editor_;
    Question question_;
    Credentials credentials_;
};

} // namespace vistrel
