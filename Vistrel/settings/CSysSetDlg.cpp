/*
 * Builds the system settings dialog over a form opened from the settings. It covers the picture
 * and record folders, display mode and check boxes, recording limits, start-up values and
 * language. The controls are written back into form_ only in accept, and only after the limits and
 * the folders pass their checks; the display mode and a chosen folder go into form_ at once. A
 * chosen language is stored as soon as it is picked. message_, chooseFolder_ and openFolder_ are
 * function members assigned at the end of the constructor.
 */
#include "Vistrel/settings/CSysSetDlg.h"

#include "Vistrel/engine/event_text.h"
#include "Vistrel/settings/program_strings.h"
#include "common/qt/control_id.h"
#include "common/qt/message_box.h"
#include "platform/file_system.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vistrel {
namespace {

using vs::withId;

// The combo's index i is entry i of the list.
QComboBox* listOf(QWidget* parent, int id, const std::vector<std::string>& entries) {
    auto* box = withId(new QComboBox(parent), id);
    for (const auto& entry : entries) {
        box->addItem(QString::fromStdString(entry));
    }
    return box;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

CSysSetDlg::CSysSetDlg(QWidget* parent, const platform::AppFolders& folders,
                       const vs::SystemSettings& settings, int runningLanguage)
    : QDialog(parent), folders_(folders), language_(folders), runningLanguage_(runningLanguage),
      form_(vs::SettingsForm::open(settings, folders)) {
    language_.setSection("Vistrel");
    setObjectName("327");
    setWindowTitle(text("IDS_117"));

    // Each helper makes a widget with its translated text and gives it its control id through
    // withId.
    const auto label = [this](int id, const char* key) { return withId(new QLabel(text(key), this), id); };
    const auto button = [this](int id, const char* key) {
        return withId(new QPushButton(text(key), this), id);
    };
    const auto check = [this](int id, const char* key) { return withId(new QCheckBox(text(key), this), id); };
    const auto edit = [this](int id, const std::string& value) {
        return withId(new QLineEdit(qs(value), this), id);
    };

    // Folders: read-only, changed only through the folder browser.
    pictureFolder_ = edit(1003, form_.pictureFolder);
    recordFolder_ = edit(1006, form_.recordFolder);
    auto* folderGrid = new QGridLayout;
    int row = 0;
    // Both folder rows hold the line edit and a pointer to the matching form_ string, so the
    // chooser writes straight into form_.
    for (auto [labelId, key, field, folder, chooseId, openId] :
         {std::tuple{1233, "IDS_122", pictureFolder_, &form_.pictureFolder, 1004, 1005},
          std::tuple{1234, "IDS_123", recordFolder_, &form_.recordFolder, 1007, 1008}}) {
        field->setReadOnly(true);
        auto* choose = button(chooseId, "IDS_CHOOSE");
        auto* open = button(openId, "IDS_BROSWE");
        connect(choose, &QPushButton::clicked, this, [this, f = folder, e = field] { chooseFolder(*f, e); });
        connect(open, &QPushButton::clicked, this, [this, f = folder] {
            if (platform::isFolder(*f)) { // never a file the desktop would launch
                openFolder_(qs(*f));
            }
        });
        folderGrid->addWidget(label(labelId, key), row, 0);
        folderGrid->addWidget(field, row, 1);
        folderGrid->addWidget(choose, row, 2);
        folderGrid->addWidget(open, row, 3);
        ++row;
    }
    displayMode_ = listOf(this, 17019, language_.list("IDS_PIC_VIEW_STYLE"));
    folderGrid->addWidget(label(1235, "IDS_124"), row, 0);
    folderGrid->addWidget(displayMode_, row++, 1);
    openOsd_ = check(1028, "IDS_125");
    folderGrid->addWidget(openOsd_, row++, 0, 1, 4);
    sharpSingleView_ = check(1029, "IDS_SHARP_SINGLE_VIEW");
    folderGrid->addWidget(sharpSingleView_, row++, 0, 1, 4);
    alarmSound_ = check(1030, "IDS_ALARM_SOUND");
    folderGrid->addWidget(alarmSound_, row++, 0, 1, 4);
    folderGrid->setColumnStretch(1, 1);

    // The local recording limits, each with its range beside it.
    auto* recording = withId(new QGroupBox(text("IDS_126"), this), 1237);
    auto* limits = new QGridLayout(recording);
    fileLength_ = edit(1009, form_.fileLength);
    timeLength_ = edit(1010, form_.timeLength);
    reserveSpace_ = edit(1011, form_.reserveSpace);
    row = 0;
    for (auto [labelId, key, field, hintId, hintKey] :
         {std::tuple{1238, "IDS_127", fileLength_, 1239, "IDS_128"},
          std::tuple{1240, "IDS_129", timeLength_, 1248, "IDS_130"},
          std::tuple{1241, "IDS_131", reserveSpace_, 1242, "IDS_132"}}) {
        limits->addWidget(label(labelId, key), row, 0);
        limits->addWidget(field, row, 1);
        limits->addWidget(label(hintId, hintKey), row, 2);
        ++row;
    }
    // The captions of the check boxes are their labels' texts (1244, 1236, 1246, 1247), on the
    // boxes themselves so that a click on the text ticks them.
    overwrite_ = check(1025, "IDS_133");
    limits->addWidget(overwrite_, row++, 0, 1, 3);
    // Carried for the weekly plan, which this dialog does not show.
    timedRecording_ = withId(new QCheckBox(this), 1026);
    selectAllHours_ = withId(new QCheckBox(this), 1051);
    timedRecording_->hide();
    selectAllHours_->hide();
    limits->setColumnStretch(2, 1);

    // The start-up values, which take effect at the next start.
    auto* startup = withId(new QGroupBox(text("IDS_134"), this), 1243);
    auto* start = new QGridLayout(startup);
    split_ = listOf(this, 17020, language_.list("IDS_INIT_SCRN"));
    start->addWidget(label(1245, "IDS_135"), 0, 0);
    start->addWidget(split_, 0, 1);
    autoStartVideo_ = check(1027, "IDS_136");
    autoStartRecord_ = check(1200, "IDS_137");
    start->addWidget(autoStartVideo_, 1, 0, 1, 3);
    start->addWidget(autoStartRecord_, 2, 0, 1, 3);
    start->setColumnStretch(2, 1);
    // After a click on either box, the record box is set to what vs::autoRecordAllowed gives for
    // the two ticks.
    for (QCheckBox* box : {autoStartVideo_, autoStartRecord_}) {
        connect(box, &QCheckBox::clicked, this, [this] {
            autoStartRecord_->setChecked(
                vs::autoRecordAllowed(autoStartVideo_->isChecked(), autoStartRecord_->isChecked()));
        });
    }

    // The stored language is counted from 1 and the combo from 0; see selectStoredLanguage.
    languages_ = listOf(this, 1252, language_.languageNames());
    storedLanguage_ = language_.currentLanguage();
    selectStoredLanguage();
    // Only the operator's own choice stores a language, not the filling above.
    connect(languages_, &QComboBox::activated, this, &CSysSetDlg::languageChosen);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(label(1253, "IDC_STATIC_LANG"));
    languageRow->addWidget(languages_, 1);

    auto* ok = button(1, "IDS_OK");
    ok->setDefault(true);
    auto* cancel = button(2, "IDS_CANCEL");
    connect(ok, &QPushButton::clicked, this, &CSysSetDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(folderGrid);
    layout->addWidget(recording);
    layout->addWidget(startup);
    layout->addLayout(languageRow);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(660, 440);

    // The held values into their controls.
    split_->setCurrentIndex(
        vs::splitIndexOf(form_.splitCount) < split_->count() ? vs::splitIndexOf(form_.splitCount) : -1);
    autoStartVideo_->setChecked(form_.autoStartVideo);
    openOsd_->setChecked(form_.openOsdOnStart);
    sharpSingleView_->setChecked(form_.sharpSingleView);
    alarmSound_->setChecked(form_.alarmSound);
    autoStartRecord_->setChecked(vs::autoRecordAllowed(form_.autoStartVideo, form_.autoStartRecord));
    overwrite_->setChecked(form_.overwrite);
    timedRecording_->setChecked(form_.timedRecording);
    selectAllHours_->setChecked(form_.selectAllHours);
    // A display mode out of range leaves nothing selected rather than picking a wrong entry.
    displayMode_->setCurrentIndex(
        form_.displayMode >= 0 && form_.displayMode < displayMode_->count() ? form_.displayMode : -1);
    // The display mode goes into form_ at once, and index -1 (no selection) leaves the form as it
    // was.
    connect(displayMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            form_.displayMode = index;
        }
    });

    // The three actions are held as function members and called through those members by the
    // handlers above.
    message_ = [this](const QString& caption, const QString& body) {
        vs::showMessage(this, QMessageBox::Information, caption, body);
    };
    chooseFolder_ = [this](const QString& title, const QString& startFolder) {
        return QFileDialog::getExistingDirectory(this, title, startFolder, QFileDialog::ShowDirsOnly);
    };
    openFolder_ = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
}

QString CSysSetDlg::text(const char* key) const {
    return qs(language_.lookup(key));
}

void CSysSetDlg::chooseFolder(std::string& folder, QLineEdit* edit) {
    // The chooser opens at the current folder; an empty result (cancelled) leaves the folder and
    // its field unchanged.
    const QString chosen = chooseFolder_("Selection", qs(folder));
    if (chosen.isEmpty()) {
        return;
    }
    // Only the folder changes: what the operator typed or ticked elsewhere stays as it is.
    folder = chosen.toStdString();
    edit->setText(chosen);
}

void CSysSetDlg::selectStoredLanguage() {
    const int n = storedLanguage_;
    // For example, stored language 3 selects index 2. A value of 0 or past the end selects
    // nothing.
    languages_->setCurrentIndex(n >= 1 && n <= languages_->count() ? n - 1 : -1);
}

// A choice is stored right away, not on OK, and Cancel does not undo it.
void CSysSetDlg::languageChosen(int index) {
    if (languages_->count() == 0 || index < 0) {
        return;
    }
    if (!language_.storeCurrentLanguage(index + 1)) {
        // Not stored (a language folder the operator may not write): the list shows what holds.
        message_(windowTitle(),
                 qs(withValue(language_.lookup("IDS_LANGUAGE_NOT_STORED"), "%s", language_.choicePath())));
        selectStoredLanguage();
        return;
    }
    // Only a successful store moves storedLanguage_, so a later failure returns the list to this
    // choice.
    storedLanguage_ = index + 1;
    // Choosing the language already running needs no note.
    if (index + 1 == runningLanguage_) {
        return;
    }
    // Told in the language just chosen.
    vs::CLanguage chosen(folders_, {});
    chosen.setSection("Vistrel");
    const std::string note = chosen.lookup("IDS_LANGUAGE_AT_NEXT_START");
    // An empty note shows nothing.
    if (!note.empty()) {
        message_(qs(chosen.lookup("IDS_117")), qs(note));
    }
}

// The dialog stays open, with the offending field focused and its text selected for retyping.
void CSysSetDlg::refuse(const QString& body, QLineEdit* field) {
    message_(windowTitle(), body);
    field->setFocus();
    field->selectAll();
}

void CSysSetDlg::accept() {
    form_.overwrite = overwrite_->isChecked();
    form_.timedRecording = timedRecording_->isChecked();
    form_.selectAllHours = selectAllHours_->isChecked();
    // The limit texts go into form_ first because checkLimits and unusableFolder read form_. The
    // first problem found refuses and returns before QDialog::accept.
    form_.fileLength = fileLength_->text().toStdString();
    form_.timeLength = timeLength_->text().toStdString();
    form_.reserveSpace = reserveSpace_->text().toStdString();
    const vs::StringTable table = vs::stringTableOf(language_);
    switch (vs::checkLimits(form_)) {
    case vs::LimitProblem::FileLength:
        return refuse(qs(vs::programString(vs::kStrFileLengthOutOfRange, table)), fileLength_);
    case vs::LimitProblem::TimeLength:
        return refuse(qs(vs::programString(vs::kStrTimeLengthOutOfRange, table)), timeLength_);
    case vs::LimitProblem::ReserveSpace:
        return refuse(qs(vs::programString(vs::kStrReserveTooSmall, table)), reserveSpace_);
    case vs::LimitProblem::None:
        break;
    }
    // A folder that cannot take a file is refused now, not found out by a snapshot or a recording
    // that fails later.
    if (const auto problem = vs::unusableFolder(form_)) {
        // The message key follows the kind of folder problem, and the folder is put into the text
        // in place of "%s".
        const char* key = problem->kind == vs::FolderProblem::Name ? "IDS_FOLDER_NAME_REFUSED"
                          : problem->kind == vs::FolderProblem::RecordFolderTooLong ? "IDS_FOLDER_TOO_LONG"
                                                                                    : "IDS_FOLDER_UNUSABLE";
        // Focus goes to the picture field when the failing folder equals the picture folder, and
        // to the record field otherwise.
        return refuse(qs(withValue(language_.lookup(key), "%s", problem->folder)),
                      problem->folder == form_.pictureFolder ? pictureFolder_ : recordFolder_);
    }
    // The start-up values are copied only after both checks have passed.
    form_.autoStartVideo = autoStartVideo_->isChecked();
    form_.openOsdOnStart = openOsd_->isChecked();
    form_.sharpSingleView = sharpSingleView_->isChecked();
    form_.alarmSound = alarmSound_->isChecked();
    // The record tick is passed through autoRecordAllowed once more, as it was when the dialog
    // loaded.
    form_.autoStartRecord = vs::autoRecordAllowed(form_.autoStartVideo, autoStartRecord_->isChecked());
    form_.splitCount = vs::splitCountOf(split_->currentIndex());
    QDialog::accept();
}

} // namespace vistrel
