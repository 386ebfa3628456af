// The pages of the parameter dialog, one group of the device's parameters each.
#pragma once

#include "parameter_dialog.h"

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace tessaly {

// The device's identity, and its name, which Apply changes.
class DevicePage : public ParameterPage {
public:
    explicit DevicePage(ParameterDialog& dialog);
    void read() override;
    void apply() override;
    QLineEdit* name() { return name_; }

protected:
    void showReadOnly() override;

private:
    QLineEdit* name_;
    QLineEdit* did_;
    QLineEdit* model_;
    QLineEdit* firmware_;
    QLineEdit* serial_;
};

// The device's clock: set by hand, or to this computer's time.
class TimePage : public ParameterPage {
public:
    explicit TimePage(ParameterDialog& dialog);
    void read() override;
    void apply() override;
    void setToComputerTime();
    QDateTimeEdit* time() { return time_; }

private:
    void send(int utcOffsetMinutes);

    QDateTimeEdit* time_;
    int utcOffsetMinutes_ = 0; // the device's time zone, as it said
};

// The password of the user the client logged in with.
class UserPage : public ParameterPage {
public:
    explicit UserPage(ParameterDialog& dialog);
    void read() override;
    void apply() override;
    QLineEdit* field(int index) { return fields_[index]; } // 0 old, 1 new, 2 new again

protected:
    void showReadOnly() override;

private:
    QLineEdit* user_;
    QLineEdit* fields_[3];
};

// Bit rate and key-frame interval per stream type.
class VideoPage : public ParameterPage {
public:
    explicit VideoPage(ParameterDialog& dialog);
    void read() override;
    void apply() override;
    QSpinBox* bitrate(int row);
    int rows() const { return static_cast<int>(read_.size()); }

private:
    QTableWidget* table_;
    std::vector<StreamEncoding> read_; // as the device said, so that only changes are sent
};

class MotionPage : public ParameterPage {
public:
    explicit MotionPage(ParameterDialog& dialog);
    void read() override;
    void apply() override;

private:
    QCheckBox* enabled_;
    QSpinBox* sensitivity_;
};

// A restart of the device, after a question.
class SystemPage : public ParameterPage {
public:
    explicit SystemPage(ParameterDialog& dialog);
    void read() override {}
    void apply() override {}
    bool applies() const override { return false; }
    void restart();

private:
    bool restarting_ = false;
};

} // namespace tessaly
