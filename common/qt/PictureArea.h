// The picture area of a video window (control 15026): the surface a player presents to, and what
// is written over the picture: the window's state (a failure of the device, or why the window is
// not live, until the next picture), both in one box of one size and place over the last picture
// dimmed; the stream's information line; an alarm that waits to be acknowledged (a frame and a
// badge, which a click acknowledges); the recording mark; and short notes that go by themselves.
#pragma once

#include "ombrell.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vs {

class RepaintClock;

class PictureArea : public QWidget {
public:
    explicit PictureArea(QWidget* parent);
    ~PictureArea() override;

    x_player_surface* surface() { return &surface_; }
    void setStatusText(const QString& text);
    void clearStatusText();
    bool showsStatusText() const { return showsStatus_; }
    void clearPicture();
    int presentedPictures() const { return presented_.load(); }
    // platform::monotonicMs() of the last picture presented since the picture was cleared; 0: none.
    std::int64_t lastPictureMs() const { return lastPictureMs_.load(); }
    void setHealthText(const QString& text);
    // A small line over the top of the picture (the stream's figures); empty: none.
    void setInfoText(const QString& text);
    const QString& infoText() const { return info_; }
    const QString& healthText() const { return health_; }
    const QString& statusText() const { return status_; }
    // The alarm mark (empty: none) and what a click on its badge does.
    void setAlarmText(const QString& text);
    const QString& alarmText() const { return alarm_; }
    void setAlarmClicked(std::function<void()> clicked) { alarmClicked_ = std::move(clicked); }
    QRect alarmBadge() const;
    // The recording mark in the top right corner ("REC 00:01:23"); empty: none.
    void setRecordMark(const QString& text);
    const QString& recordMark() const { return record_; }
    // A note along the bottom for a few seconds (kNoteMs).
    void showNote(const QString& text);
    const QString& note() const { return note_; }
    static constexpr int kNoteMs = 5000;
    // A line in the middle of an idle window that says how to bring a device there.
    void setIdleHint(const QString& text);
    QImage lastPicture();
    // The repaint clock's tick: repaints the area when a picture came since the last tick.
    bool showNewPicture();
    bool hasNewPicture() const { return newPicture_.load(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    static void targetSize(void* ctx, int* width, int* height);
    static void present(void* ctx, const unsigned char* bgra, int width, int height, int stride);
    static unsigned char* lend(void* ctx, int width, int height, int* stride);
    static void presentLent(void* ctx, int shown);

    // Two picture buffers: the one shown (picture_ looks at it) and the one a player draws the
    // next picture into; a new picture swaps them.
    struct Buffer {
        std::vector<unsigned char> bytes;
        int width = 0;
        int height = 0;
        int stride = 0;
    };

    x_player_surface surface_{};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::mutex lendMutex_; // held from lend to present_lent: one presenter at a time has the back buffer
    std::mutex mutex_; // picture_ and front_ (the back buffer is the presenter's between lend and present)
    Buffer buffers_[2];
    int front_ = 0;
    QImage picture_;               // over the front buffer
    QPointer<RepaintClock> clock_; // (it goes with the application object)
    std::atomic<bool> newPicture_{false};
    std::atomic<int> presented_{0};
    std::atomic<std::int64_t> lastPictureMs_{0};
    QString health_;
    QString info_;
    QString status_;
    bool showsStatus_ = false;
    QString alarm_;
    std::function<void()> alarmClicked_;
    QString record_;
    QString note_;
    QTimer noteTimer_;
    QString idleHint_;
};

} // namespace vs
