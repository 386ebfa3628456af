/*
 * Builds the dialog's tabs, status line and Apply and Close buttons around one ParameterChannel,
 * which every page reads and writes through. A page is read whenever its tab becomes current.
 * updateApply works out Apply from the current page after each tab change, finished reading and
 * write. ParameterPage::get and set wrap channel requests so that the status line says where each
 * request stands, while readDone_ and writing_ on the page gate Apply. Once the device answers
 * with what it offers, tabs are removed or made read-only.
 */
#include "parameter_dialog.h"

#include "parameter_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tessaly {

ParameterDialog::ParameterDialog(std::uint32_t connection, QWidget* parent) : QDialog(parent) {
    language_.setSection("Tessaly");
    setObjectName("CParmaConfigDlg");
    setWindowTitle(text("IDS_TESSALY_TITLE"));
    // Made before the pages so that their constructors can already reach it through channel(); it
    // has the dialog as parent but is deleted explicitly in the destructor.
    channel_ = new ParameterChannel(connection, this);
    tabs_ = new QTabWidget(this);
    pages_ = {new DevicePage(*this), new TimePage(*this),   new UserPage(*this),
              new VideoPage(*this),  new MotionPage(*this), new SystemPage(*this)};
    // Same order as pages_: titles[i] labels pages_[i].
    const char* const titles[] = {"IDS_TESSALY_TAB_DEVICE", "IDS_TESSALY_TAB_TIME",
                                  "IDS_TESSALY_TAB_USER",   "IDS_TESSALY_TAB_VIDEO",
                                  "IDS_TESSALY_TAB_MOTION", "IDS_TESSALY_TAB_SYSTEM"};
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        tabs_->addTab(pages_[i], text(titles[i]));
    }
    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    apply_ = new QPushButton(text("IDS_TESSALY_APPLY"), this);
    apply_->setObjectName("apply");
    // Without this, pressing Enter in a page's field could click these buttons as the dialog's
    // default.
    apply_->setAutoDefault(false);
    auto* close = new QPushButton(text("IDS_TESSALY_CLOSE"), this);
    close->setObjectName("close");
    close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status_, 1);
    buttons->addWidget(apply_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    resize(640, 420);
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (ParameterPage* page = currentPage()) {
            page->apply();
        }
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { pageShown(index); });
    // The first tab was added before currentChanged was connected, so the page shown at start is
    // read here by hand.
    pageShown(0);
    // The pages follow what the device says it offers (a device that does not say: all of them).
    channel_->get(kOffered, [this](const ParameterChannel::Answer& a) {
        // A failed or unreadable answer leaves every tab as it is.
        if (a.status == 0) {
            if (const auto offered = readOffered(a.data.data(), a.data.size())) {
                keepOffered(*offered);
            }
        }
    });
}

void ParameterDialog::keepOffered(const std::map<int, int>& offered) {
    const auto has = [&](int code, int flag) {
        const auto it = offered.find(code);
        // A page code of 0 never counts as offered, so SystemPage (read code 0) can only stay
        // through its write code. For example, an entry for kDeviceTime holding only kOfferedRead
        // keeps TimePage but makes it read-only.
        return code != 0 && it != offered.end() && (it->second & flag) != 0;
    };
    for (ParameterPage* page : pages_) {
        const bool reads = has(page->readCode(), kOfferedRead);
        const bool writes = has(page->writeCode(), kOfferedWrite);
        if (!reads && !writes) {
            // removeTab does not delete the page: it stays in pages_, so page(index) keeps its
            // constructor-time numbering. Removing the current tab makes another one current,
            // which reads it through pageShown.
            tabs_->removeTab(tabs_->indexOf(page));
            page->hide();
        } else if (!writes) {
            page->setReadOnly();
        }
    }
    // The current page may just have become read-only, which changes whether Apply shows.
    updateApply();
}

ParameterPage* ParameterDialog::currentPage() const {
    // Every tab holds a ParameterPage; with all tabs removed this is null, which updateApply and
    // the Apply handler check for.
    return static_cast<ParameterPage*>(tabs_->currentWidget());
}

ParameterDialog::~ParameterDialog() {
    // The requests on their way are cancelled with the channel, before the pages go: no answer
    // reaches a page that is gone.
    delete channel_;
}

QString ParameterDialog::text(const char* key) const {
    // Looked up in the "Tessaly" section chosen in the constructor.
    return QString::fromStdString(language_.lookup(key));
}

void ParameterDialog::showStatus(const std::string& key) {
    status_->setText(QString::fromStdString(language_.lookup(key)));
}

QString ParameterDialog::status() const {
    return status_->text();
}

void ParameterDialog::pageShown(int index) {
    auto* page = static_cast<ParameterPage*>(tabs_->widget(index));
    if (page == nullptr) {
        return;
    }
    // Pages with read code 0 are never read. Every time a tab becomes current it is read again,
    // and the reply overwrites edits that were not applied.
    if (page->readCode() != 0) {
        page->read();
    }
    updateApply();
}

void ParameterDialog::updateApply() {
    const ParameterPage* page = currentPage();
    // Visible follows whether the page has anything to apply; enabled follows canApply (values
    // read, no write on its way).
    apply_->setVisible(page != nullptr && page->applies());
    apply_->setEnabled(page != nullptr && page->canApply());
}

void ParameterPage::get(int code, std::function<bool(const Bytes&)> handler) {
    // Apply stays disabled from here until a reply parses; an error or a bad reply leaves it
    // disabled.
    readDone_ = false;
    dialog_.showStatus("IDS_TESSALY_READING");
    dialog_.channel().get(code, [this, handler = std::move(handler)](const ParameterChannel::Answer& a) {
        if (a.status != 0) {
            // Both -2 and -3 are reported as not connected.
            dialog_.showStatus(a.status == -1 ? "IDS_TESSALY_NO_ANSWER" : "IDS_TESSALY_NOT_CONNECTED");
            return;
        }
        // Clears the reading message before the handler runs, so only a bad reply writes to the
        // line again.
        dialog_.showStatus({});
        if (handler(a.data)) {
            readDone_ = true;
            dialog_.updateApply();
        } else {
            dialog_.showStatus("IDS_TESSALY_BAD_REPLY");
        }
    });
}

void ParameterPage::set(int code, const Setting& setting, bool passwordChange, std::function<void()> done) {
    // Nothing is sent and beginWrite is not called, so writing_ and Apply stay as they are.
    if (!setting.refusal.empty()) {
        dialog_.showStatus(setting.refusal);
        return;
    }
    beginWrite();
    dialog_.channel().set(code, setting.block,
                          [this, passwordChange, done = std::move(done)](const ParameterChannel::Answer& a) {
                              // Status -3 (could not be sent) is reported as a lost connection;
                              // passwordChange lets outcomeKey choose the wording for a password
                              // change.
                              dialog_.showStatus(
                                  outcomeKey(a.status == -3 ? -2 : a.status, a.result, passwordChange));
                              // done runs only when the device answered and reported the setting
                              // done. endWrite comes after it, so Apply re-enables only once done
                              // has updated the page.
                              if (a.status == 0 && a.result == 0 && done) {
                                  done();
                              }
                              endWrite();
                          });
}

void ParameterPage::beginWrite() {
    dialog_.showStatus("IDS_TESSALY_WRITING");
    // A count rather than a flag, so a page can have several writes in flight and Apply stays
    // disabled until each one has ended.
    ++writing_;
    dialog_.updateApply();
}

void ParameterPage::endWrite() {
    --writing_;
    dialog_.updateApply();
}

} // namespace tessaly
