// CDeviceAddModifyDlg: the editor of one device (dialog 17009), run modally by the device list to
// add a device by hand, to add one the LAN search found, or to modify one. It only edits and
// checks (device_form.h); on OK its record holds the new contents, with id 0.
#pragma once

#include "Vistrel/devices/device_form.h"
#include "common/language.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vistrel {

class CDeviceAddModifyDlg : public QDialog {
public:
    CDeviceAddModifyDlg(QWidget* parent, const vs::CLanguage& language);

    // Modify mode, with every field from the record.
    void setModify(const vs::DeviceRecord& record);
    // Add mode with fields filled in (a device the search found).
    void setForm(const DeviceForm& form);
    DeviceForm form() const;
    const vs::DeviceRecord& record() const { return record_; }

    // How a refusal is told (a message box; tests keep the texts).
    using Message = std::function<void(const QString& caption, const QString& text)>;
    void setMessage(Message message) { message_ = std::move(message); }
    // Modify mode: what forgets the pinned key of the device as stored (0 forgotten, 1 none was
    // kept, -1 failed); the dialog offers it for a device of our protocol.
    using ForgetKey = std::function<int(const vs::DeviceRecord& record)>;
    void setForgetKey(ForgetKey forget);

    void accept() override;

private:
    void showForm(const DeviceForm& form);
    void applyEnableRule();
    void protocolChosen(int index);
    void forgetKey();
    QLineEdit* edit(FormField field) const;
    QString text(const char* key) const;

    const vs::CLanguage& language_;
    vs::DeviceRecord record_ = vs::zeroRecord();
    QLineEdit* name_;
    QLineEdit* host_;
    QLineEdit* port_;
    QLineEdit* user_;
    QLineEdit* password_;
    QToolButton* showPassword_;
    QLineEdit* did_;
    QComboBox* protocol_;
    QCheckBox* p2p_;
    QComboBox* video_;
    QComboBox* audio_;
    Message message_;
    ForgetKey forgetKey_;
    QPushButton* forgetButton_;
    std::string path_;      // an ONVIF camera's unusual service path, kept (not shown)
    int shownProtocol_ = 0; // the protocol whose usual port the port field may show
};

} // namespace vistrel
