// The picture area of a video window (control 15026): the surface a player presents to, and the
// place of the window's status text (white on black).
#pragma once

#include "ombrell.h"

#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>

namespace vistrel {

class PictureArea : public QWidget {
public:
    explicit PictureArea(QWidget* parent);

    x_player_surface* surface() { return &surface_; }
    void setStatusText(const QString& text);
    void clearStatusText();
    bool showsStatusText() const { return showsStatus_; }
    void clearPicture();
    int presentedPictures() const { return presented_.load(); }
    QImage lastPicture();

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
    std::atomic<bool> updateQueued_{false};
    std::atomic<int> presented_{0};
    QString status_;
    bool showsStatus_ = false;
};

} // namespace vistrel
