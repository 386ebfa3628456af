/*
 * Builds the editor for one device record as a grid of fields. showForm fills the fields from a
 * DeviceForm and form reads them back; on OK, accept checks the form with checkForm before turning
 * it into the record the caller reads. The protocol combo and the P2P box decide which fields are
 * enabled, through applyEnableRule. Choosing a protocol moves the port to that protocol's usual
 * port, but only while the port still shows the previous protocol's usual port. A refused form
 * leaves the dialog open, puts focus on the faulty field and reports the reason through message_,
 * a replaceable function that shows an information box unless replaced.
 */
#include "Vistrel/devices/CDeviceAddModifyDlg.h"

#include "Vistrel/engine/event_text.h"
#include "common/qt/art.h"
#include "common/qt/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

namespace vistrel {
namespace {

// The numeric id becomes the object name, which is how each field is told apart. maxLength counts
// characters, so a field of multi-byte characters can still pass it.
QLineEdit* lineEdit(QWidget* parent, int id, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setMaxLength(maxLength); // the characters the dialog takes; the bytes are checked on OK
    return e;
}

// The language file's words for why a camera's address cannot be used.
const char* addressProblemKey(onvif::AddressProblem problem) {
    using P = onvif::AddressProblem;
    switch (problem) {
    case P::UserInAddress:
        return "IDS_ADDRESS_USER";
    case P::Ipv6Unclosed:
    case P::Ipv6Invalid:
        return "IDS_ADDRESS_IPV6";
    case P::NoHost:
        return "IDS_ADDRESS_NO_HOST";
    case P::HostCharacters:
        return "IDS_ADDRESS_HOST";
    case P::TextAfterHost:
    case P::PortRange:
    case P::RecordPortRange:
        return "IDS_ADDRESS_PORT";
    case P::Scheme:
        return "IDS_ADDRESS_SCHEME";
    case P::PathCharacters:
        return "IDS_ADDRESS_PATH";
    // TooLong and None have no words of their own; like any unlisted value, they fall out of the
    // switch to the path's words.
    case P::TooLong:
    case P::None:
        break;
    }
    return "IDS_ADDRESS_PATH";
}

QLabel* label(QWidget* parent, int id, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::number(id));
    return l;
}

} // namespace

// Builds every widget, lays them out with the OK/Cancel row under the field grid, fixes the tab
// order and installs the default message. It ends by showing an empty form, so the enable rule has
// already run once before setModify or setForm is called.
CDeviceAddModifyDlg::CDeviceAddModifyDlg(QWidget* parent, const vs::CLanguage& language)
    : QDialog(parent), language_(language) {
    setObjectName("17009");
    setWindowTitle(QString());
    setAttribute(Qt::WA_StyledBackground);
    // The check box's box drawn by the sheet itself: on the grey ground the style's own is not seen.
    setStyleSheet(
        QString("QDialog#17009 { background: rgb(212, 212, 212); } QLabel { background: transparent; }"
                " QCheckBox { background: transparent; }"
                " QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid rgb(70, 70, 70);"
                " background: white; border-radius: 2px; }"
                " QCheckBox::indicator:checked { image: url(\"%1\"); }"
                " QCheckBox::indicator:disabled { border-color: rgb(150, 150, 150);"
                " background: rgb(228, 228, 228); }")
            .arg(vs::artDataFolder() + "/art/check.png"));
    name_ = lineEdit(this, 17007, 48);
    host_ = lineEdit(this, 17010, 128);
    // A camera's unusual service path belongs to the address it came with.
    connect(host_, &QLineEdit::textEdited, this, [this] { path_.clear(); });
    port_ = lineEdit(this, 17012, 5);
    // The validator accepts anything up to 99999, which fits the five-character limit. Whether the
    // port is in range is left to checkForm when OK is pressed.
    port_->setValidator(new QIntValidator(0, 99999, port_)); // digits only
    user_ = lineEdit(this, 17016, 32);
    password_ = lineEdit(this, 17018, 32);
    password_->setEchoMode(QLineEdit::Password); // hidden from whoever stands behind the operator
    showPassword_ = new QToolButton(this);
    showPassword_->setObjectName("showPassword");
    showPassword_->setCheckable(true);
    showPassword_->setText(text("IDS_SHOW_PASSWORD"));
    connect(showPassword_, &QToolButton::toggled, this,
            [this](bool shown) { password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    did_ = lineEdit(this, 1007, 128);
    protocol_ = new QComboBox(this);
    protocol_->setObjectName("protocol");
    // The entry's index is the DeviceProtocol value: showForm casts the protocol to an index and
    // form casts it back, so the language list must follow the enum's order.
    for (const auto& entry : language_.list("IDS_PROTOCOL_TYPE")) {
        protocol_->addItem(QString::fromStdString(entry));
    }
    // activated fires only on the operator's choice, not on setCurrentIndex in showForm, so
    // filling a form never moves the port.
    connect(protocol_, &QComboBox::activated, this, [this](int index) { protocolChosen(index); });
    p2p_ = new QCheckBox(text("IDS_104"), this);
    p2p_->setObjectName("1006");
    // clicked rather than toggled: applyEnableRule's own setChecked(false) does not call back into
    // it.
    connect(p2p_, &QCheckBox::clicked, this, [this] { applyEnableRule(); });
    video_ = new QComboBox(this);
    video_->setObjectName("17019");
    for (const auto& entry : language_.list("IDS_VIDEO_TYPE")) {
        // The chosen index is stored as the record's videoType, so this list's order is the
        // meaning of that number.
        video_->addItem(QString::fromStdString(entry));
    }
    audio_ = new QComboBox(this); // carried by the template, never stored
    audio_->setObjectName("17020");
    for (const auto& entry : language_.list("IDS_AUDIO_TYPE")) {
        audio_->addItem(QString::fromStdString(entry));
    }
    audio_->hide();

    auto* grid = new QGridLayout;
    int row = 0;
    // Puts the label in column 0, the field in column 1 and an optional extra widget in column 2,
    // then moves on to the next row.
    const auto add = [&](int labelId, const char* key, QWidget* field, QWidget* extra = nullptr) {
        grid->addWidget(label(this, labelId, text(key)), row, 0);
        grid->addWidget(field, row, 1);
        if (extra != nullptr) {
            grid->addWidget(extra, row, 2);
        }
        ++row;
    };
    add(1225, "IDS_100", name_);
    add(1233, "IDS_PROTOCOL", protocol_);
    // The P2P box takes a row of its own under the protocol, with no label.
    grid->addWidget(p2p_, row++, 1);
    add(1229, "IDS_105", did_);
    add(1226, "IDS_101", host_);
    add(1230, "IDS_106", port_);
    add(1227, "IDS_102", user_);
    add(1231, "IDS_107", password_, showPassword_);
    add(1228, "IDS_103", video_);
    auto* audioLabel = label(this, 1232, text("IDS_108"));
    audioLabel->hide();
    auto* ok = new QPushButton(text("IDS_OK"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(text("IDS_CANCEL"), this);
    cancel->setObjectName("2");
    connect(ok, &QPushButton::clicked, this, &CDeviceAddModifyDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    forgetButton_ = new QPushButton(text("IDS_FORGET_KEY"), this);
    forgetButton_->setObjectName("forgetKey");
    // Not auto-default, so focusing this button does not make Enter press it; Enter stays with OK.
    forgetButton_->setAutoDefault(false);
    forgetButton_->hide();
    connect(forgetButton_, &QPushButton::clicked, this, [this] { forgetKey(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(forgetButton_);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QGridLayout(this);
    layout->addLayout(grid, 0, 0);
    layout->addLayout(buttons, 1, 0);

    // Tab goes through the fields in the order they are shown.
    QWidget* order[] = {name_,     protocol_,     p2p_,   did_, host_,  port_,        user_,
                        password_, showPassword_, video_, ok,   cancel, forgetButton_};
    // Links each widget to the next one: the 13 widgets give 12 links.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }

    // Tests replace this through setMessage to keep the texts instead of showing a box.
    message_ = [this](const QString& caption, const QString& body) {
        vs::showMessage(this, QMessageBox::Information, caption, body);
    };
    showForm(DeviceForm{});
}

QString CDeviceAddModifyDlg::text(const char* key) const {
    return QString::fromStdString(language_.lookup(key));
}

void CDeviceAddModifyDlg::setModify(const vs::DeviceRecord& record) {
    // The record kept here is the device as stored. forgetKey passes it on even after the fields
    // are edited, and it is replaced only by a successful accept.
    record_ = record;
    showForm(DeviceForm::ofRecord(record));
}

void CDeviceAddModifyDlg::setForgetKey(ForgetKey forget) {
    forgetKey_ = std::move(forget);
    // The button depends on record_, so setModify must come before setForgetKey for the stored
    // protocol to count.
    forgetButton_->setVisible(forgetKey_ && DeviceForm::ofRecord(record_).protocol == DeviceProtocol::Ours);
}

void CDeviceAddModifyDlg::forgetKey() {
    // Without a ForgetKey the result is -1. Any value other than 0 or 1 is reported as not
    // forgotten.
    const int result = forgetKey_ ? forgetKey_(record_) : -1;
    message_(text("IDS_FORGET_KEY"), text(result == 0   ? "IDS_KEY_FORGOTTEN"
                                          : result == 1 ? "IDS_NO_KEY_KEPT"
                                                        : "IDS_KEY_NOT_FORGOTTEN"));
}

void CDeviceAddModifyDlg::setForm(const DeviceForm& form) {
    showForm(form);
}

void CDeviceAddModifyDlg::showForm(const DeviceForm& f) {
    protocol_->setCurrentIndex(static_cast<int>(f.protocol));
    // Kept in step with the combo, so protocolChosen compares the port with the usual port of the
    // protocol shown here.
    shownProtocol_ = static_cast<int>(f.protocol);
    path_ = f.path;
    name_->setText(QString::fromStdString(f.name));
    host_->setText(QString::fromStdString(f.host));
    port_->setText(QString::fromStdString(f.port));
    user_->setText(QString::fromStdString(f.user));
    password_->setText(QString::fromStdString(f.password));
    did_->setText(QString::fromStdString(f.did));
    p2p_->setChecked(f.p2p);
    // A videoType outside the list selects nothing (-1). For example, 7 with three entries gives
    // -1, which form reads back as -1.
    video_->setCurrentIndex(f.videoType >= 0 && f.videoType < video_->count() ? f.videoType : -1);
    applyEnableRule();
}

DeviceForm CDeviceAddModifyDlg::form() const {
    DeviceForm f;
    // An empty combo reports -1; max turns that into protocol 0.
    f.protocol = static_cast<DeviceProtocol>(std::max(protocol_->currentIndex(), 0));
    f.path = path_;
    f.name = name_->text().toStdString();
    f.host = host_->text().toStdString();
    f.port = port_->text().toStdString();
    f.user = user_->text().toStdString();
    f.password = password_->text().toStdString();
    f.did = did_->text().toStdString();
    f.p2p = p2p_->isChecked();
    f.videoType = video_->currentIndex();
    return f;
}

void CDeviceAddModifyDlg::applyEnableRule() {
    // Disabled fields keep their values, and those are saved too. A camera of the standard
    // transport is reached at its address: no P2P, no device ID.
    const bool ours = protocol_->currentIndex() <= 0;
    if (!ours) {
        p2p_->setChecked(false);
    }
    const bool p2p = p2p_->isChecked();
    p2p_->setEnabled(ours);
    did_->setEnabled(p2p);
    host_->setEnabled(!p2p);
    port_->setEnabled(!p2p);
    // The hint appears only for RTSP; every other protocol clears it.
    host_->setPlaceholderText(protocol_->currentIndex() == static_cast<int>(DeviceProtocol::Rtsp)
                                  ? QStringLiteral("192.168.1.20/stream1")
                                  : QString());
}

void CDeviceAddModifyDlg::protocolChosen(int index) {
    // The port follows the protocol while it is the previous one's usual port.
    const auto previous = static_cast<DeviceProtocol>(shownProtocol_);
    // A port the operator typed differs from the previous usual port and stays as it is. Only an
    // untouched usual port is replaced by the new protocol's one.
    if (port_->text().toStdString() == defaultPort(previous)) {
        port_->setText(QString::fromStdString(defaultPort(static_cast<DeviceProtocol>(index))));
    }
    shownProtocol_ = index;
    applyEnableRule();
}

// Only text fields have an edit. None gives nullptr, so accept then moves no focus.
QLineEdit* CDeviceAddModifyDlg::edit(FormField field) const {
    switch (field) {
    case FormField::Name:
        return name_;
    case FormField::Host:
        return host_;
    case FormField::Port:
        return port_;
    case FormField::User:
        return user_;
    case FormField::Password:
        return password_;
    case FormField::Did:
        return did_;
    case FormField::None:
        break;
    }
    return nullptr;
}

void CDeviceAddModifyDlg::accept() {
    const DeviceForm f = form();
    const FormCheck check = checkForm(f);
    if (check.problem != FormCheck::Good) {
        static const std::pair<FormField, const char*> kLabels[] = {
            {FormField::Name, "IDS_100"}, {FormField::Host, "IDS_101"},     {FormField::Port, "IDS_106"},
            {FormField::User, "IDS_102"}, {FormField::Password, "IDS_107"}, {FormField::Did, "IDS_105"}};
        std::string fieldLabel;
        // There is no break: the matching label wins, and the label stays empty when check.field
        // is None.
        for (const auto& [field, key] : kLabels) {
            if (field == check.field) {
                fieldLabel = language_.lookup(key);
            }
        }
        QString body;
        switch (check.problem) {
        case FormCheck::TooLong:
            body = QString::fromStdString(
                withValue(withValue(language_.lookup("IDS_FIELD_TOO_LONG"), "%s", fieldLabel), "%d",
                          std::to_string(check.limit)));
            break;
        case FormCheck::PortRange:
            body = text("IDS_PORT_RANGE");
            break;
        case FormCheck::AddressTooLong:
            body = QString::fromStdString(
                withValue(language_.lookup("IDS_ADDRESS_TOO_LONG"), "%d", std::to_string(check.limit)));
            break;
        case FormCheck::BadAddress:
            // The specific address problem's words are nested into the general bad-address
            // message.
            body = QString::fromStdString(withValue(language_.lookup("IDS_BAD_ADDRESS"), "%s",
                                                    language_.lookup(addressProblemKey(check.address))));
            break;
        default:
            // Every other problem gets the generic refusal text.
            body = text("IDS_STRING17007");
            break;
        }
        if (QLineEdit* e = edit(check.field)) {
            e->setFocus();
        }
        message_(text("IDS_STRING17012"), body);
        return; // the dialog stays open with what the operator typed
    }
    // record_ changes only here, after the check passes. A cancelled dialog keeps the record given
    // to setModify.
    record_ = recordOf(f);
    QDialog::accept();
}

} // namespace vistrel
