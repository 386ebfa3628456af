// The system settings dialog on the offscreen platform: its controls from the language file, the
// refusals in the current language with the operator's text left in place, typed values kept
// across a folder choice, the start-up rules, and the language stored at once.
#include "Vistrel/settings/CSysSetDlg.h"
#include "common/qt/message_box.h"
#include "common/qt/qt_language.h"
#include "platform/ini_profile.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_input.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace vistrel;

class SettingsDialog : public testing::Test {
protected:
    void SetUp() override {
        vs::test::writeBytes(folder.file("sys.ini"),
                             "[PATH]\nFILELEN=200\nTIMELEN=30\nRESVSPACE=500\nRECCOVER=1\n"
                             "INIT_SPLIT_SCRN=6\nAUTO_START_VIDEO=1\nVIDEOMODE=1\n");
        vs::loadSystemSettings(folder.folders(), settings);
    }
    // A dialog that keeps what it tells and chooses the given folder.
    std::unique_ptr<CSysSetDlg> open(int runningLanguage = 1) {
        auto d = std::make_unique<CSysSetDlg>(nullptr, folder.folders(), settings, runningLanguage);
        d->setMessage([this](const QString&, const QString& text) { told << text; });
        d->setFolderChooser([this](const QString& title, const QString&) {
            EXPECT_EQ(title, "Selection");
            return chosen;
        });
        d->setFolderOpener([this](const QString& f) { opened << f; });
        return d;
    }
    static QLineEdit* edit(CSysSetDlg& d, int id) { return d.findChild<QLineEdit*>(QString::number(id)); }
    static QCheckBox* check(CSysSetDlg& d, int id) { return d.findChild<QCheckBox*>(QString::number(id)); }
    static QComboBox* list(CSysSetDlg& d, int id) { return d.findChild<QComboBox*>(QString::number(id)); }
    static QPushButton* button(CSysSetDlg& d, int id) {
        return d.findChild<QPushButton*>(QString::number(id));
    }
    std::string storedLanguage() const {
        return platform::readProfileString(folder.file("i18n/language.lg"), "Current", "LangID", "");
    }

    vs::test::ProgramFolder folder;
    vs::SystemSettings settings;
    QStringList told, opened;
    QString chosen;
};

TEST_F(SettingsDialog, ShowsTheSettingsAndRefusesLimitsWithTheTextInPlace) {
    auto d = open();
    d->show();
    EXPECT_EQ(d->windowTitle(), "System settings");
    EXPECT_EQ(button(*d, 1004)->text(), "Choose...");
    EXPECT_EQ(button(*d, 1008)->text(), "Open");
    EXPECT_EQ(d->findChild<QGroupBox*>("1243")->title(), "Start-up (takes effect at the next start)");
    EXPECT_EQ(edit(*d, 1003)->text().toStdString(), settings.pictureFolder);
    EXPECT_TRUE(edit(*d, 1006)->isReadOnly());
    EXPECT_EQ(list(*d, 17019)->count(), 2);
    EXPECT_EQ(list(*d, 17019)->currentText(), "Keep proportions");
    EXPECT_EQ(list(*d, 17020)->count(), 8);
    EXPECT_EQ(list(*d, 17020)->currentText(), "4 windows") << "6 is no split count";
    EXPECT_EQ(list(*d, 1252)->currentText(), "English");
    EXPECT_TRUE(check(*d, 1025)->isChecked());
    EXPECT_FALSE(check(*d, 1026)->isVisible());
    EXPECT_FALSE(check(*d, 1051)->isVisible());
    EXPECT_TRUE(check(*d, 1027)->isChecked());

    // Refused in order, each with its message; the dialog stays with the operator's text.
    edit(*d, 1009)->setText("1001");
    edit(*d, 1010)->setText("121");
    button(*d, 1)->click();
    EXPECT_EQ(told.back(), "Out bound of record file length");
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(edit(*d, 1009)->text(), "1001");
    edit(*d, 1009)->setText("1000");
    button(*d, 1)->click();
    EXPECT_EQ(told.back(), "Out bound of record time");
    edit(*d, 1010)->setText("120");
    edit(*d, 1011)->clear();
    button(*d, 1)->click();
    EXPECT_EQ(told.back(), "Reserve disk space too small");
    EXPECT_EQ(told.size(), 3);
    EXPECT_NE(d->result(), QDialog::Accepted);

    // Automatic recording goes with automatic video.
    check(*d, 1027)->click();
    check(*d, 1200)->click();
    EXPECT_FALSE(check(*d, 1200)->isChecked());

    edit(*d, 1011)->setText("200");
    list(*d, 17019)->setCurrentIndex(0);
    button(*d, 1)->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const vs::SettingsForm& f = d->form();
    EXPECT_EQ(f.fileLength, "1000");
    EXPECT_EQ(f.timeLength, "120");
    EXPECT_EQ(f.reserveSpace, "200");
    EXPECT_EQ(f.displayMode, 0);
    EXPECT_EQ(f.splitCount, 4);
    EXPECT_FALSE(f.autoStartVideo || f.autoStartRecord);
}

TEST_F(SettingsDialog, AChosenFolderKeepsWhatWasTypedAndAnUnusableOneIsRefused) {
    settings.autoStartVideo = false; // as a hand-edited sys.ini may have them
    settings.autoStartRecord = true;
    auto d = open();
    EXPECT_FALSE(check(*d, 1200)->isChecked()) << "automatic recording only with automatic video";
    edit(*d, 1009)->setText("300");
    check(*d, 1025)->setChecked(false);
    std::filesystem::create_directory(folder.file("Elsewhere")); // a browser offers what exists
    chosen = QString::fromStdString(folder.file("Elsewhere"));
    button(*d, 1007)->click();
    EXPECT_EQ(edit(*d, 1006)->text(), chosen);
    EXPECT_EQ(edit(*d, 1009)->text(), "300") << "typed before the folder was chosen";
    EXPECT_FALSE(check(*d, 1025)->isChecked());
    chosen.clear(); // cancelled: nothing changes
    button(*d, 1004)->click();
    EXPECT_EQ(edit(*d, 1003)->text().toStdString(), settings.pictureFolder);
    button(*d, 1008)->click();
    EXPECT_EQ(opened, QStringList{QString::fromStdString(folder.file("Elsewhere"))});

    vs::test::writeBytes(folder.file("taken"), "a file");
    chosen = QString::fromStdString(folder.file("taken"));
    button(*d, 1004)->click();
    button(*d, 1005)->click();
    EXPECT_EQ(opened.size(), 1) << "a file is never handed to the desktop to open";
    button(*d, 1)->click();
    EXPECT_EQ(told.back().toStdString(), "The folder " + folder.file("taken") +
                                             " cannot be created or written to. Choose another folder.");
    EXPECT_NE(d->result(), QDialog::Accepted);
    chosen = QString::fromStdString(folder.file("Pictures"));
    button(*d, 1004)->click();
    button(*d, 1)->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->form().recordFolder, folder.file("Elsewhere"));
    EXPECT_EQ(d->form().fileLength, "300");
    EXPECT_FALSE(d->form().overwrite);
    EXPECT_FALSE(d->form().autoStartRecord);
}

TEST_F(SettingsDialog, ALanguageChoiceIsStoredAtOnceAndTheNextDialogSpeaksIt) {
    {
        auto d = open();
        QComboBox* languages = list(*d, 1252);
        ASSERT_EQ(languages->count(), 2);
        languages->setCurrentIndex(1);
        emit languages->activated(1); // as the operator's choice sends it
        EXPECT_EQ(storedLanguage(), "2");
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told.back(), "程序下次启动时将使用新的语言。") << "told in the new language";
        d->reject();
    }
    EXPECT_EQ(storedLanguage(), "2") << "also when the dialog is cancelled";
    // Folders as an operator's would read in the screenshots (never accepted here).
    settings.pictureFolder = "/home/operator/Vistrel/Picture";
    settings.recordFolder = "/home/operator/Vistrel/Record";
    auto d = open(1);
    d->resize(660, 440);
    EXPECT_EQ(d->windowTitle(), "系统设置");
    EXPECT_EQ(list(*d, 17019)->itemText(0), "平铺");
    EXPECT_EQ(list(*d, 1252)->currentIndex(), 1);
    edit(*d, 1009)->setText("99");
    button(*d, 1)->click();
    EXPECT_EQ(told.back(), "录像打包文件大小不合理");
    d->grab().save(QString(VS_BIN_DIR) + "/../tests/settings-zh.png");

    // Back to the language the program shows: nothing to tell.
    told.clear();
    emit list(*d, 1252)->activated(0);
    EXPECT_EQ(storedLanguage(), "1");
    EXPECT_TRUE(told.isEmpty());
    auto english = open();
    english->resize(660, 440);
    english->grab().save(QString(VS_BIN_DIR) + "/../tests/settings.png");

    // A language that cannot be stored (here: a folder where the index file was) is said so, and
    // the list goes back to the language that holds.
    const std::string index = folder.file("i18n/language.lg");
    std::filesystem::rename(index, index + ".kept");
    std::filesystem::create_directory(index);
    told.clear();
    list(*english, 1252)->setCurrentIndex(1); // as the operator's click leaves it
    emit list(*english, 1252)->activated(1);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.back().toStdString(), "The language could not be stored in " + index + ".");
    EXPECT_EQ(list(*english, 1252)->currentIndex(), 0);
}

// In Chinese, Qt's own texts are Chinese too: the buttons of a message box, the folder browser,
// the calendar's month names; back in English they are English again.
TEST_F(SettingsDialog, ChineseReachesQtsOwnTexts) {
    platform::IniDocument index = platform::IniDocument::load(folder.file("i18n/language.lg"));
    ASSERT_TRUE(index.set("Current", "LangID", "2"));
    ASSERT_TRUE(index.save(folder.file("i18n/language.lg")));
    vs::CLanguage chinese(folder.path());
    chinese.setSection("Vistrel");
    EXPECT_EQ(vs::languageLocale(chinese), "zh_CN");
    ASSERT_TRUE(vs::useLanguageForQt(chinese)) << "Qt's translations (qt6-translations-l10n) are there";
    QStringList buttons;
    vs::test::ModalAnswer box([&](QWidget* modal) {
        for (auto* b : modal->findChildren<QPushButton*>()) {
            buttons << b->text();
        }
        static_cast<QDialog*>(modal)->reject();
    });
    vs::askOkCancel(nullptr, "提示", "?");
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"取消", "确定"}));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Directory:"), "目录：");
    EXPECT_EQ(QLocale().monthName(1), "一月");

    ASSERT_TRUE(index.set("Current", "LangID", "1"));
    ASSERT_TRUE(index.save(folder.file("i18n/language.lg")));
    vs::CLanguage english(folder.path());
    english.setSection("Vistrel");
    vs::useLanguageForQt(english);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Directory:"), "Directory:");
    EXPECT_EQ(QLocale().monthName(1), "January");
}

// A settings file without recording limits (a first start) opens with their defaults, which OK
// takes as they stand.
TEST_F(SettingsDialog, EmptyLimitsOpenWithTheirDefaults) {
    settings.fileLength.clear();
    settings.timeLength = " ";
    settings.reserveSpace.clear();
    auto d = open();
    EXPECT_EQ(edit(*d, 1009)->text(), QString::number(vs::kDefaultFileLengthMb));
    EXPECT_EQ(edit(*d, 1010)->text(), QString::number(vs::kDefaultTimeLengthMinutes));
    EXPECT_EQ(edit(*d, 1011)->text(), QString::number(vs::kDefaultReserveSpaceMb));
    button(*d, 1)->click();
    EXPECT_TRUE(told.isEmpty()) << told.join("; ").toStdString();
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

} // namespace
