/*
 * Implements the six pages of the dialog. Each page builds its widgets in its constructor, and the
 * five that read fill them in read() through ParameterPage::get from a parsed reply, returning
 * false for a reply that cannot be parsed. apply() turns the widgets into a block and sends it
 * through ParameterPage::set, whose done callback updates what the page holds as the device's
 * state. TimePage keeps the device's UTC offset beside the edited time. VideoPage keeps the
 * streams last read so that only changed rows are sent, counting their answers into one status.
 * SystemPage reads nothing and sends a restart after a question.
 */
#include "parameter_pages.h"

#include "common/qt/message_box.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>
#include <memory>

namespace tessaly {
namespace {

// A field that only shows a value from the device.
QLineEdit* readOnly(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}

// The field's text as UTF-8, for the block builders.
std::string utf8(const QLineEdit* e) {
    return e->text().toStdString();
}

// Strings from the device are taken as UTF-8, with their length given explicitly.
QString qt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

// ---------------------------------------------------------------------------------------------

DevicePage::DevicePage(ParameterDialog& dialog) : ParameterPage(dialog, kDeviceInfo, kDeviceInfo) {
    // The only editable field; the other four only show what the device reported.
    name_ = new QLineEdit(this);
    name_->setObjectName("name");
    did_ = readOnly(this, "did");
    model_ = readOnly(this, "model");
    firmware_ = readOnly(this, "firmware");
    serial_ = readOnly(this, "serial");
    auto* form = new QFormLayout(this);
    form->addRow(dialog.text("IDS_TESSALY_NAME"), name_);
    form->addRow(dialog.text("IDS_TESSALY_DID"), did_);
    form->addRow(dialog.text("IDS_TESSALY_MODEL"), model_);
    form->addRow(dialog.text("IDS_TESSALY_FIRMWARE"), firmware_);
    form->addRow(dialog.text("IDS_TESSALY_SERIAL"), serial_);
}

void DevicePage::read() {
    get(kDeviceInfo, [this](const Bytes& reply) {
        const auto info = readDeviceInfo(reply.data(), reply.size());
        if (!info) {
            return false;
        }
        // The reply replaces anything typed into the name field.
        name_->setText(qt(info->name));
        did_->setText(qt(info->did));
        model_->setText(qt(info->model));
        firmware_->setText(qt(info->firmware));
        serial_->setText(qt(info->serial));
        return true;
    });
}

void DevicePage::showReadOnly() {
    // Only the name could change, so this is all that read-only mode needs.
    name_->setReadOnly(true);
}

void DevicePage::apply() {
    set(kDeviceInfo, renameBlock(utf8(name_)));
}

// ---------------------------------------------------------------------------------------------

TimePage::TimePage(ParameterDialog& dialog) : ParameterPage(dialog, kDeviceTime, kDeviceTime) {
    time_ = new QDateTimeEdit(this);
    time_->setObjectName("time");
    time_->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    // The device's wall-clock time as it is, never moved by this computer's daylight saving.
    time_->setTimeSpec(Qt::UTC);
    time_->setCalendarPopup(true);
    auto* now = new QPushButton(dialog.text("IDS_TESSALY_SET_COMPUTER_TIME"), this);
    now->setObjectName("computerTime");
    now->setAutoDefault(false);
    auto* form = new QFormLayout(this);
    form->addRow(dialog.text("IDS_TESSALY_DEVICE_TIME"), time_);
    form->addRow(QString(), now);
    connect(now, &QPushButton::clicked, this, [this] { setToComputerTime(); });
}

void TimePage::read() {
    get(kDeviceTime, [this](const Bytes& reply) {
        const auto t = readDeviceTime(reply.data(), reply.size());
        if (!t) {
            return false;
        }
        // The reply's fields are taken as a UTC date and time, so the edit shows exactly the
        // device's digits; an hour that falls in a local daylight-saving gap still shows
        // unchanged.
        time_->setDateTime(
            QDateTime(QDate(t->year, t->month, t->day), QTime(t->hour, t->minute, t->second), Qt::UTC));
        // Kept only from a successful reply; apply sends it back unchanged.
        utcOffsetMinutes_ = t->utcOffsetMinutes;
        return true;
    });
}

void TimePage::apply() {
    // A time set by hand keeps the device's time zone.
    send(utcOffsetMinutes_);
}

void TimePage::send(int utcOffsetMinutes) {
    // The edit's time spec is UTC, so its date and time fields are the digits shown on screen.
    const QDateTime when = time_->dateTime();
    const DeviceTime t{when.date().year(),   when.date().month(),  when.date().day(), when.time().hour(),
                       when.time().minute(), when.time().second(), utcOffsetMinutes};
    // Once the device took it, its time zone is the one sent.
    set(kDeviceTime, timeBlock(t), false, [this, utcOffsetMinutes] { utcOffsetMinutes_ = utcOffsetMinutes; });
}

void TimePage::setToComputerTime() {
    // This computer's wall-clock time, in its time zone.
    const QDateTime now = QDateTime::currentDateTime();
    // The local clock's digits are shown labelled as UTC, the same way a device reading is shown.
    // For example, a computer at UTC+02:00 has offsetFromUtc 7200, so 120 minutes is sent; at
    // UTC−05:30 it is −19800, giving −330.
    time_->setDateTime(QDateTime(now.date(), now.time(), Qt::UTC));
    // Sent at once without Apply; utcOffsetMinutes_ changes only when the device accepts it,
    // through send's done callback.
    send(now.offsetFromUtc() / 60);
}

// ---------------------------------------------------------------------------------------------

UserPage::UserPage(ParameterDialog& dialog) : ParameterPage(dialog, kUserInfo, kUserPassword) {
    user_ = readOnly(this, "user");
    auto* form = new QFormLayout(this);
    form->addRow(dialog.text("IDS_TESSALY_USER"), user_);
    const char* const labels[] = {"IDS_TESSALY_OLD_PASSWORD", "IDS_TESSALY_NEW_PASSWORD",
                                  "IDS_TESSALY_REPEAT_PASSWORD"};
    const char* const names[] = {"oldPassword", "newPassword", "repeatPassword"};
    // Same order as field(index): old, new, new again.
    for (int i = 0; i < 3; ++i) {
        fields_[i] = new QLineEdit(this);
        fields_[i]->setObjectName(names[i]);
        fields_[i]->setEchoMode(QLineEdit::Password);
        form->addRow(dialog.text(labels[i]), fields_[i]);
    }
}

void UserPage::read() {
    get(kUserInfo, [this](const Bytes& reply) {
        const auto name = readUserName(reply.data(), reply.size());
        if (!name) {
            return false;
        }
        user_->setText(qt(*name));
        return true;
    });
}

void UserPage::showReadOnly() {
    // The device does not change passwords here: only the user shows.
    for (auto* f : fields_) {
        f->hide();
        // The label of each hidden field is hidden as well, so no empty rows remain in the form.
        if (auto* form = qobject_cast<QFormLayout*>(layout())) {
            if (QWidget* label = form->labelForField(f)) {
                label->hide();
            }
        }
    }
}

void UserPage::apply() {
    set(kUserPassword, passwordBlock(utf8(user_), utf8(fields_[0]), utf8(fields_[1]), utf8(fields_[2])), true,
        [this] {
            // The fields are cleared only after success, so a failed change keeps what was typed.
            for (auto* f : fields_) {
                f->clear();
            }
        });
}

// ---------------------------------------------------------------------------------------------

VideoPage::VideoPage(ParameterDialog& dialog) : ParameterPage(dialog, kVideoEncoding, kVideoEncoding) {
    // Column 3 holds the bit-rate spin box and column 4 the key-interval spin box; bitrate(row)
    // and apply depend on these positions.
    table_ = new QTableWidget(0, 5, this);
    table_->setObjectName("encoding");
    table_->setHorizontalHeaderLabels({dialog.text("IDS_TESSALY_STREAM"), dialog.text("IDS_TESSALY_SIZE"),
                                       dialog.text("IDS_TESSALY_FPS"), dialog.text("IDS_TESSALY_BITRATE"),
                                       dialog.text("IDS_TESSALY_KEY_INTERVAL")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
}

QSpinBox* VideoPage::bitrate(int row) {
    return static_cast<QSpinBox*>(table_->cellWidget(row, 3));
}

void VideoPage::read() {
    get(kVideoEncoding, [this](const Bytes& reply) {
        const auto streams = readVideoEncoding(reply.data(), reply.size());
        if (!streams) {
            return false;
        }
        read_ = *streams;
        // After this the table's row count equals rows(), so row r always describes read_[r].
        table_->setRowCount(static_cast<int>(read_.size()));
        for (int row = 0; row < rows(); ++row) {
            const StreamEncoding& e = read_[static_cast<std::size_t>(row)];
            // For example, stream type 1 gives the text key "IDS_TESSALY_STREAM1".
            const std::string name = "IDS_TESSALY_STREAM" + std::to_string(e.streamType);
            const auto item = [](const QString& text) {
                auto* i = new QTableWidgetItem(text);
                // Enabled but neither selectable nor editable: only the spin boxes can be changed.
                i->setFlags(Qt::ItemIsEnabled);
                return i;
            };
            table_->setItem(row, 0, item(dialog_.text(name.c_str())));
            table_->setItem(row, 1, item(QString("%1 × %2").arg(e.width).arg(e.height)));
            table_->setItem(row, 2, item(QString::number(e.fps)));
            auto* rate = new QSpinBox(table_);
            rate->setRange(kMinBitrate, kMaxBitrate);
            // A device value outside the range shows clamped; for example, a bit rate above
            // kMaxBitrate shows as kMaxBitrate.
            rate->setValue(std::clamp(e.bitrateKbps, kMinBitrate, kMaxBitrate));
            table_->setCellWidget(row, 3, rate);
            auto* key = new QSpinBox(table_);
            key->setRange(kMinKeyInterval, kMaxKeyInterval);
            key->setValue(std::clamp(e.keyInterval, kMinKeyInterval, kMaxKeyInterval));
            table_->setCellWidget(row, 4, key);
        }
        return true;
    });
}

void VideoPage::apply() {
    // The rows the operator changed go as they are shown; the others are not sent at all.
    std::vector<StreamEncoding> changed;
    for (int row = 0; row < rows(); ++row) {
        const StreamEncoding& was = read_[static_cast<std::size_t>(row)];
        StreamEncoding e = was;
        e.bitrateKbps = bitrate(row)->value();
        e.keyInterval = static_cast<QSpinBox*>(table_->cellWidget(row, 4))->value();
        // Compared with the clamped values the spin boxes started from, so a device value that was
        // only clamped on screen does not count as a change unless the operator edited it.
        if (e.bitrateKbps != std::clamp(was.bitrateKbps, kMinBitrate, kMaxBitrate) ||
            e.keyInterval != std::clamp(was.keyInterval, kMinKeyInterval, kMaxKeyInterval)) {
            changed.push_back(e);
        }
    }
    if (changed.empty()) {
        dialog_.showStatus("IDS_TESSALY_NOTHING_CHANGED");
        return;
    }
    // Every changed row is checked before anything is sent, so one refusal means no row goes to
    // the device.
    for (const StreamEncoding& e : changed) {
        if (const Setting setting = encodingBlock(e); !setting.refusal.empty()) {
            dialog_.showStatus(setting.refusal);
            return;
        }
    }
    // One outcome for all rows sent: the first failure, else done.
    struct Outcome {
        std::size_t left = 0;
        std::string key;
    };
    // Shared by every row's callback; left counts the answers still to come.
    auto outcome = std::make_shared<Outcome>();
    outcome->left = changed.size();
    // One beginWrite for the whole batch, matched by the single endWrite after the last answer, so
    // Apply stays disabled until every row has answered.
    beginWrite();
    for (const StreamEncoding& e : changed) {
        dialog_.channel().set(
            kVideoEncoding, encodingBlock(e).block, [this, e, outcome](const ParameterChannel::Answer& a) {
                if (a.status == 0 && a.result == 0) {
                    // The row of that stream, if a reading since still has it.
                    for (StreamEncoding& r : read_) {
                        // Matched by stream type rather than by row, because a reading in between
                        // may have replaced read_. Later Applies then compare against what the
                        // device accepted.
                        if (r.streamType == e.streamType) {
                            r = e;
                        }
                    }
                } else if (outcome->key.empty()) {
                    // Only the first failure is kept; failures after it do not change the status.
                    outcome->key = outcomeKey(a.status == -3 ? -2 : a.status, a.result);
                }
                if (--outcome->left == 0) {
                    // outcomeKey(0, 0) is the wording for every row done.
                    dialog_.showStatus(outcome->key.empty() ? outcomeKey(0, 0) : outcome->key);
                    endWrite();
                }
            });
    }
}

// ---------------------------------------------------------------------------------------------

MotionPage::MotionPage(ParameterDialog& dialog) : ParameterPage(dialog, kMotionDetection, kMotionDetection) {
    enabled_ = new QCheckBox(dialog.text("IDS_TESSALY_MOTION_ON"), this);
    enabled_->setObjectName("motion");
    sensitivity_ = new QSpinBox(this);
    sensitivity_->setObjectName("sensitivity");
    // Values outside 0–100 from the device are clamped by the spin box when set.
    sensitivity_->setRange(0, 100);
    auto* form = new QFormLayout(this);
    form->addRow(QString(), enabled_);
    form->addRow(dialog.text("IDS_TESSALY_SENSITIVITY"), sensitivity_);
}

void MotionPage::read() {
    get(kMotionDetection, [this](const Bytes& reply) {
        const auto m = readMotionDetection(reply.data(), reply.size());
        if (!m) {
            return false;
        }
        enabled_->setChecked(m->enabled);
        sensitivity_->setValue(m->sensitivity);
        return true;
    });
}

void MotionPage::apply() {
    set(kMotionDetection, motionBlock(MotionDetection{enabled_->isChecked(), sensitivity_->value()}));
}

// ---------------------------------------------------------------------------------------------

SystemPage::SystemPage(ParameterDialog& dialog) : ParameterPage(dialog, 0, kReboot) {
    // This page has no read code, so pageShown never reads it; its tab stays only if the device
    // offers kReboot for writing.
    auto* button = new QPushButton(dialog.text("IDS_TESSALY_REBOOT"), this);
    button->setObjectName("reboot");
    button->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(button, 0, Qt::AlignLeft);
    layout->addStretch(1);
    connect(button, &QPushButton::clicked, this, [this] {
        if (vs::askOkCancel(this, dialog_.text("IDS_TESSALY_TITLE"),
                            dialog_.text("IDS_TESSALY_REBOOT_ASK"))) {
            // The restart is sent only when the operator confirms the question.
            restart();
        }
    });
}

void SystemPage::restart() {
    // This page shows no Apply, so the write count and beginWrite are not used here.
    dialog_.showStatus("IDS_TESSALY_WRITING");
    // The restart carries an empty block.
    dialog_.channel().set(kReboot, {}, [this](const ParameterChannel::Answer& a) {
        // The device closes its connections as it restarts: a lost connection is expected here.
        const bool restarting = (a.status == 0 && a.result == 0) || a.status == -2;
        dialog_.showStatus(restarting ? "IDS_TESSALY_REBOOTING"
                                      : outcomeKey(a.status == -3 ? -2 : a.status, a.result));
    });
}

} // namespace tessaly
