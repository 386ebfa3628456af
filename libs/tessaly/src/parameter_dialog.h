// The parameter dialog's window: a page per group of the device's parameters (the device and its
// name, its clock, the user's password, video encoding, motion detection, a restart). A page reads
// the device's values when it is shown, writes them with Apply, and the line under the pages
// says in words what came of it.
#pragma once

#include "common/language.h"
#include "parameter_channel.h"

#include <QDialog>
#include <map>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;

namespace tessaly {

class ParameterPage;

class ParameterDialog : public QDialog {
public:
    ParameterDialog(std::uint32_t connection, QWidget* parent);
    ~ParameterDialog() override;

    ParameterChannel& channel() { return *channel_; }
    const vs::CLanguage& language() const { return language_; }
    QString text(const char* key) const;
    // The line under the pages.
    void showStatus(const std::string& key);
    QString status() const;
    QTabWidget* pages() { return tabs_; }
    QPushButton* applyButton() { return apply_; }
    ParameterPage* page(int index) const { return pages_[static_cast<std::size_t>(index)]; }

    // Apply shown for a page that applies, and usable once its values were read.
    void updateApply();
    ParameterPage* currentPage() const;

private:
    void pageShown(int index);
    // The pages the device offers stay (those it only reads, without Apply); the others go.
    void keepOffered(const std::map<int, int>& offered);

    vs::CLanguage language_;
    ParameterChannel* channel_;
    QTabWidget* tabs_;
    QLabel* status_;
    QPushButton* apply_;
    std::vector<ParameterPage*> pages_;
};

// One page: it reads its values from the device, and applies what the operator changed.
class ParameterPage : public QWidget {
public:
    // The parameter codes the page reads and writes (0: none).
    ParameterPage(ParameterDialog& dialog, int readCode, int writeCode)
        : dialog_(dialog), readCode_(readCode), writeCode_(writeCode) {}
    virtual void read() = 0;
    virtual void apply() = 0;
    virtual bool applies() const { return writable_; }
    int readCode() const { return readCode_; }
    int writeCode() const { return writeCode_; }
    // The device takes none of this page's values: the page only shows them.
    void setReadOnly() {
        writable_ = false;
        showReadOnly();
    }
    // Apply is offered only for values the device gave (never defaults written over its own), and
    // not while the page's last Apply is still on its way.
    bool canApply() const { return readDone_ && writing_ == 0; }

protected:
    // A reading: the status line says it is on its way, then the handler gets the reply (or the
    // status line says why there is none). The handler says whether the reply could be read.
    void get(int code, std::function<bool(const Bytes&)> handler);
    // A setting: a refusal is said at once; otherwise the block goes and the outcome is said.
    void set(int code, const Setting& setting, bool passwordChange = false, std::function<void()> done = {});
    // Around writes a page sends itself.
    void beginWrite();
    void endWrite();

    // What a page that only shows its values changes on itself (fields read-only, hidden).
    virtual void showReadOnly() {}

    ParameterDialog& dialog_;

private:
    int readCode_;
    int writeCode_;
    bool writable_ = true;
    bool readDone_ = false;
    int writing_ = 0;
};

} // namespace tessaly
