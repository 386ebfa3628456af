// CBmpButton: the bitmap push button of both programs. Four faces (normal, pressed, hover,
// disabled); a press and a release are told to the parent window (messages 1324 and 1325 with the
// notification id) unless the id is -1; a double click counts as a second press; the hand cursor;
// a tooltip.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace vs {

enum ButtonMessage : unsigned { kMsgButtonDown = 1324, kMsgButtonUp = 1325 };

class CBmpButton : public QAbstractButton {
public:
    CBmpButton(QWidget* parent, int controlId);

    // Bitmaps by number; true only when all four loaded (false at once without the normal one).
    bool setBitmaps(int notifyId, int normal, int pressed, int hover, int disabled);
    // Bitmaps from files (an empty path: no such face); false when a given file fails to load.
    bool setBitmapFiles(const QString& normal, const QString& pressed, const QString& hover,
                        const QString& disabled, int notifyId);
    void setTooltipText(const QString& text);
    // For a button with one picture for every state: the pressed face drawn darker and one pixel
    // lower, the hover face lighter, the disabled face grey and faint.
    void deriveStateFaces();
    int notifyId() const { return notifyId_; }
    QSize sizeHint() const override;
    // The face drawn now (tests look at it).
    const QPixmap& currentFace() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void tellParent(unsigned message);

    int notifyId_ = -1;
    bool hover_ = false;
    QPixmap normal_;
    QPixmap pressed_;
    QPixmap hoverFace_;
    QPixmap disabled_;
};

} // namespace vs
