// The picture area of a video window (control 15026): the surface a player presents to, the place
// of the window's status text (white on black), and of the text that says why a window is not live
// (over its last picture, dimmed) until the next picture comes.
#pragma once

#include "ombrell.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <mutex>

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
    QImage lastPicture();
    // The repaint clock's tick: repaints the area when a picture came since the last tick.
    bool showNewPicture();
    bool hasNewPicture() const { return newPicture_.load(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    static void targetSize(void* ctx, int* width, int* height);
    static void present(void* ctx, const unsigned char* bgra, int width, int height, int stride);

    x_player_surface surface_{};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::mutex mutex_; // the picture, written on the player's thread
    QImage picture_;
    QPointer<RepaintClock> clock_; // (it goes with the application object)
    std::atomic<bool> newPicture_{false};
    std::atomic<int> presented_{0};
    std::atomic<std::int64_t> lastPictureMs_{0};
    QString health_;
    QString info_;
    QString status_;
    bool showsStatus_ = false;
};

} // namespace vs
