// CSysSetDlg: the system settings dialog (template 327), run modally by the main frame. It edits
// the values of the settings file and checks them (settings_form.h); the only thing it stores
// itself is the language choice, at once. On OK its form holds what the frame copies back.
#pragma once

#include "Vistrel/settings/settings_form.h"
#include "common/language.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vistrel {

class CSysSetDlg : public QDialog {
public:
    // runningLanguage: the language the program's windows show now (a choice of another one is
    // told to take effect at the next start).
    CSysSetDlg(QWidget* parent, const platform::AppFolders& folders, const vs::SystemSettings& settings,
               int runningLanguage);

    const vs::SettingsForm& form() const { return form_; }

    // How a refusal or a note is told (a message box; tests keep the texts).
    using Message = std::function<void(const QString& caption, const QString& text)>;
    void setMessage(Message message) { message_ = std::move(message); }
    // The folder browser: the chosen folder, empty when the operator cancelled.
    using FolderChooser = std::function<QString(const QString& title, const QString& start)>;
    void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }
    // Opens a folder in the desktop's file manager.
    using FolderOpener = std::function<void(const QString& folder)>;
    void setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

    void accept() override;

private:
    QString text(const char* key) const;
    void chooseFolder(std::string& folder, QLineEdit* edit);
    void languageChosen(int index);
    void selectStoredLanguage();
    void refuse(const QString& text, QLineEdit* field);

    platform::AppFolders folders_;
    vs::CLanguage language_;
    int runningLanguage_;
    int storedLanguage_ = -1;
    vs::SettingsForm form_;
    QLineEdit* pictureFolder_;
    QLineEdit* recordFolder_;
    QComboBox* displayMode_;
    QLineEdit* fileLength_;
    QLineEdit* timeLength_;
    QLineEdit* reserveSpace_;
    QCheckBox* overwrite_;
    QCheckBox* timedRecording_;
    QCheckBox* selectAllHours_;
    QComboBox* split_;
    QCheckBox* autoStartVideo_;
    QCheckBox* openOsd_;
    QCheckBox* alarmSound_ = nullptr;
    QCheckBox* sharpSingleView_; // an enlarged window in its device's main stream
    QCheckBox* autoStartRecord_;
    QComboBox* languages_;
    Message message_;
    FolderChooser chooseFolder_;
    FolderOpener openFolder_;
};

} // namespace vistrel
