// artgen: draws the product art of both programs.
//   artgen --bitmaps DIR   the bitmaps named by number (<id>.png) and logo.bmp, into DIR
//   artgen --pictures DIR  the PTZ direction pictures (<name>_up.bmp, <name>_down.bmp), into DIR
//   artgen --icons DIR     the programs' desktop icons (<size>x<size>/apps/<program>.png), into DIR
// Every face of a button has the size and order its window expects; the set shares one look:
// slate-blue rounded buttons with white line glyphs, green for "on", red for recording and alarms.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

// The shared palette: slate is the resting ground of buttons and icons, blue the hover face and
// highlighted ground, green the default "on" face of toggles, red the ground of close buttons and
// the colour of the recording dot and the alarm bell, grey the disabled face.
const QColor kSlate(52, 73, 102);
const QColor kSlateLight(82, 110, 150);
const QColor kBlue(38, 132, 214);
const QColor kGreen(46, 170, 90);
const QColor kRed(214, 48, 49);
const QColor kGrey(150, 156, 166);
const QColor kWhite(255, 255, 255);

// Picks the gradient that buttonFace paints behind the glyph; Disabled also lightens the glyph
// from white to a pale grey.
enum class Face { Normal, Hover, Active, Disabled };

using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Premultiplied ARGB lets glyphs be antialiased over a see-through ground; with the default fill
// every pixel starts fully transparent, and callers that need an opaque ground pass it (the drag
// image passes white).
QImage canvas(int w, int h, const QColor& fill = Qt::transparent) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// Every stroked glyph uses this pen, so line ends and corners come out rounded instead of square.
QPen line(const QColor& c, double width) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A rounded button face with a glyph; `active` is the "on" face of a toggle.
QImage buttonFace(int w, int h, Face face, const Glyph& glyph, const QColor& activeColour = kGreen) {
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor top = kSlateLight;
    QColor bottom = kSlate;
    // Normal keeps slate-light over slate; Hover uses a lighter blue over blue; Active uses the
    // caller's colour (green by default) lightened at the top and darkened at the bottom; Disabled
    // is flat grey.
    if (face == Face::Hover) {
        top = kBlue.lighter(125);
        bottom = kBlue;
    } else if (face == Face::Active) {
        top = activeColour.lighter(120);
        bottom = activeColour.darker(110);
    } else if (face == Face::Disabled) {
        top = bottom = kGrey;
    }
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so it stays whole inside the
    // image: a 36 × 30 face gets a 35 × 29 rectangle starting at (0.5, 0.5).
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    p.setPen(QPen(bottom.darker(140), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 5, 5);
    // The glyph margin is 20% of the shorter side: for a 36 × 30 face m = 6, so the glyph box is
    // 23 × 17 starting at (6.5, 6.5).
    const double m = std::min(w, h) * 0.2;
    glyph(p, r.adjusted(m, m, -m, -m), face == Face::Disabled ? QColor(235, 235, 235) : kWhite);
    return image;
}

// A small glyph on a transparent ground (the video window's title strip buttons).
QImage smallGlyph(int size, const Glyph& glyph, const QColor& colour,
                  const QColor& ground = Qt::transparent) {
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The rounded ground is painted only when its colour has some alpha, so the default
    // transparent ground leaves just the glyph on a clear image.
    if (ground.alpha() != 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawRoundedRect(QRectF(0, 0, size, size), 3, 3);
    }
    // The glyph box is inset 2.5 px on each side: a 16-pixel image gives an 11 × 11 box starting
    // at (2.5, 2.5).
    glyph(p, QRectF(2.5, 2.5, size - 5, size - 5), colour);
    return image;
}

// --- glyphs -------------------------------------------------------------------------------

void cross(QPainter& p, const QRectF& r, const QColor& c) {
    // The stroke is one fifth of the box width: an 11-pixel box gives a 2.2-pixel pen.
    p.setPen(line(c, r.width() / 5));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void camera(QPainter& p, const QRectF& r, const QColor& c) {
    // The pen is width / 9 but never thinner than 1.2 px, so small boxes still get a visible
    // outline (11 / 9 ≈ 1.22).
    p.setPen(line(c, std::max(1.2, r.width() / 9)));
    p.setBrush(Qt::NoBrush);
    // The body fills the lower 62% of the box from 28% down; a small rectangle sits above it, from
    // 12% to 28% down; the lens circle below is 55% of the body's shorter side, centred on the
    // body.
    const QRectF body(r.left(), r.top() + r.height() * 0.28, r.width(), r.height() * 0.62);
    p.drawRoundedRect(body, r.width() * 0.12, r.width() * 0.12);
    p.drawRect(
        QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.12, r.width() * 0.3, r.height() * 0.16));
    const double d = std::min(body.width(), body.height()) * 0.55;
    p.drawEllipse(QRectF(body.center().x() - d / 2, body.center().y() - d / 2, d, d));
}

void dot(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A filled disc 80% of the box width, centred: 8.8 px across in an 11-pixel box.
    const double d = r.width() * 0.8;
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
}

void speaker(QPainter& p, const QRectF& r, const QColor& c, bool waves) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath path;
    const double x = r.left();
    const double y = r.top();
    const double w = r.width();
    const double h = r.height();
    // The cone is a closed filled path: a rectangle at the left from 35% to 65% of the height,
    // widening to a mouth from 8% to 92% of the height at 55% of the width.
    path.moveTo(x, y + h * 0.35);
    path.lineTo(x + w * 0.25, y + h * 0.35);
    path.lineTo(x + w * 0.55, y + h * 0.08);
    path.lineTo(x + w * 0.55, y + h * 0.92);
    path.lineTo(x + w * 0.25, y + h * 0.65);
    path.lineTo(x, y + h * 0.65);
    path.closeSubpath();
    p.drawPath(path);
    p.setPen(line(c, std::max(1.0, w / 10)));
    p.setBrush(Qt::NoBrush);
    if (waves) {
        // Qt arc angles are in sixteenths of a degree: start −60° with a span of 120° draws the
        // right-hand side of each ellipse, away from the cone; the muted form instead draws an ×
        // in the right third.
        p.drawArc(QRectF(x + w * 0.35, y + h * 0.2, w * 0.45, h * 0.6), -60 * 16, 120 * 16);
        p.drawArc(QRectF(x + w * 0.3, y, w * 0.7, h), -60 * 16, 120 * 16);
    } else {
        p.drawLine(QPointF(x + w * 0.68, y + h * 0.32), QPointF(x + w, y + h * 0.68));
        p.drawLine(QPointF(x + w, y + h * 0.32), QPointF(x + w * 0.68, y + h * 0.68));
    }
}

void microphone(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    const double h = r.height();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A rounded capsule over the top 62% of the box; the arc below starts at 180° and sweeps 180°
    // through 270°, which is the bottom half on screen; the stem then runs from 80% of the height
    // to the bottom.
    p.drawRoundedRect(QRectF(r.left() + w * 0.32, r.top(), w * 0.36, h * 0.62), w * 0.18, w * 0.18);
    p.setPen(line(c, std::max(1.0, w / 10)));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(r.left() + w * 0.15, r.top() + h * 0.2, w * 0.7, h * 0.6), 180 * 16, 180 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() + h * 0.8), QPointF(r.center().x(), r.bottom()));
}

// The arrow is built pointing up around the box centre and then rotated clockwise by `degrees`, so
// 90 points right and 180 points down; save and restore keep the transform from leaking to later
// drawing.
void arrow(QPainter& p, const QRectF& r, const QColor& c, double degrees) {
    p.save();
    p.translate(r.center());
    p.rotate(degrees);
    // s is half the shorter side: the 22 × 24 box used by the direction pictures gives s = 11, so
    // the tip lies 11 px above the centre and the shaft ends 9.35 px below it.
    const double s = std::min(r.width(), r.height()) / 2;
    QPainterPath path;
    path.moveTo(0, -s);
    path.lineTo(s * 0.75, -s * 0.1);
    path.lineTo(s * 0.28, -s * 0.1);
    path.lineTo(s * 0.28, s * 0.85);
    path.lineTo(-s * 0.28, s * 0.85);
    path.lineTo(-s * 0.28, -s * 0.1);
    path.lineTo(-s * 0.75, -s * 0.1);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
    p.restore();
}

// A horizontal double-headed arrow spanning the box, with a pen one quarter of s; `vertical` turns
// it 90° around the centre.
void cycle(QPainter& p, const QRectF& r, const QColor& c, bool vertical) {
    p.save();
    p.translate(r.center());
    if (vertical) {
        p.rotate(90);
    }
    const double s = std::min(r.width(), r.height()) / 2;
    p.setPen(line(c, s / 4));
    p.drawLine(QPointF(-s, 0), QPointF(s, 0));
    QPainterPath heads;
    heads.moveTo(-s, 0);
    heads.lineTo(-s * 0.45, -s * 0.45);
    heads.moveTo(-s, 0);
    heads.lineTo(-s * 0.45, s * 0.45);
    heads.moveTo(s, 0);
    heads.lineTo(s * 0.45, -s * 0.45);
    heads.moveTo(s, 0);
    heads.lineTo(s * 0.45, s * 0.45);
    p.drawPath(heads);
    p.restore();
}

void magnifier(QPainter& p, const QRectF& r, const QColor& c, bool plus) {
    const double s = std::min(r.width(), r.height());
    p.setPen(line(c, s / 8));
    p.setBrush(Qt::NoBrush);
    // The lens is a circle 70% of s across at the top-left; the handle runs to (left + s, top +
    // s), so the glyph uses a square of side s even when the box is wider; `plus` adds the
    // vertical bar that turns the minus into a plus.
    const QRectF lens(r.left(), r.top(), s * 0.7, s * 0.7);
    p.drawEllipse(lens);
    p.drawLine(QPointF(lens.right() - s * 0.08, lens.bottom() - s * 0.08),
               QPointF(r.left() + s, r.top() + s));
    const QPointF m = lens.center();
    p.drawLine(QPointF(m.x() - s * 0.18, m.y()), QPointF(m.x() + s * 0.18, m.y()));
    if (plus) {
        p.drawLine(QPointF(m.x(), m.y() - s * 0.18), QPointF(m.x(), m.y() + s * 0.18));
    }
}

// Two triangles facing each other across the vertical axis, the left one filled and the right one
// outlined; `vertical` rotates the pair 90° around the centre.
void mirrorGlyph(QPainter& p, const QRectF& r, const QColor& c, bool vertical) {
    p.save();
    p.translate(r.center());
    if (vertical) {
        p.rotate(90);
    }
    const double s = std::min(r.width(), r.height()) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPolygonF left({QPointF(-s * 0.15, -s * 0.8), QPointF(-s * 0.15, s * 0.8), QPointF(-s, s * 0.8)});
    p.drawPolygon(left);
    p.setPen(line(c, s / 6));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(s * 0.15, -s * 0.8), QPointF(s * 0.15, s * 0.8), QPointF(s, s * 0.8)}));
    p.restore();
}

void text(QPainter& p, const QRectF& r, const QColor& c, const QString& t, double scale = 0.75) {
    QFont f("DejaVu Sans");
    f.setBold(true);
    // Bold DejaVu Sans with a pixel size of scale × box height, never under 6: the 36 × 30 OSD
    // face has a 17-pixel glyph box, and 17 × 0.42 = 7.14, so it gets 7 px.
    f.setPixelSize(std::max(6, static_cast<int>(r.height() * scale)));
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, t);
}

void gear(QPainter& p, const QRectF& r, const QColor& c) {
    p.save();
    p.translate(r.center());
    const double s = std::min(r.width(), r.height()) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Rotating before each tooth places the eight teeth at 45° steps starting at 45°; the teeth
    // reach out to s, beyond the 0.72 s disc drawn afterwards.
    for (int i = 0; i < 8; ++i) {
        p.rotate(45);
        p.drawRect(QRectF(-s * 0.16, -s, s * 0.32, s * 0.4));
    }
    p.drawEllipse(QPointF(0, 0), s * 0.72, s * 0.72);
    // The hole is painted slate instead of being cleared, whatever colour the rest of the gear
    // has.
    p.setBrush(kSlate);
    p.drawEllipse(QPointF(0, 0), s * 0.3, s * 0.3);
    p.restore();
}

void listGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // A pen of height / 8 with round caps makes each drawPoint a round bullet; the three rows sit
    // at 20%, 50% and 80% of the height.
    p.setPen(line(c, r.height() / 8));
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + r.height() * (0.2 + 0.3 * i);
        p.drawPoint(QPointF(r.left() + r.width() * 0.1, y));
        p.drawLine(QPointF(r.left() + r.width() * 0.35, y), QPointF(r.right(), y));
    }
}

void playGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The triangle starts 15% in from the left edge and has its tip at the middle of the right
    // edge.
    p.drawPolygon(
        QPolygonF({r.topLeft() + QPointF(r.width() * 0.15, 0), r.bottomLeft() + QPointF(r.width() * 0.15, 0),
                   QPointF(r.right(), r.center().y())}));
}

void screenGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(line(c, r.width() / 12));
    p.setBrush(Qt::NoBrush);
    const double hw = r.width() / 2;
    const double hh = r.height() / 2;
    // A 2 × 2 grid: each cell is half the box, with 1 px left clear on every side so neighbouring
    // outlines don't merge.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            p.drawRect(QRectF(r.left() + x * hw + 1, r.top() + y * hh + 1, hw - 2, hh - 2));
        }
    }
}

void eyeGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(line(c, r.width() / 12));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(r.left(), r.center().y());
    // The two quadratic curves meet at the middle of the left and right edges; their control
    // points lie 20% of the height beyond the top and the bottom, which gives the almond outline
    // before the pupil is filled in.
    eye.quadTo(r.center().x(), r.top() - r.height() * 0.2, r.right(), r.center().y());
    eye.quadTo(r.center().x(), r.bottom() + r.height() * 0.2, r.left(), r.center().y());
    p.drawPath(eye);
    p.setBrush(c);
    p.drawEllipse(r.center(), r.width() * 0.14, r.width() * 0.14);
}

void helpGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(line(c, r.width() / 12));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    // Reuses text() for the question mark at 0.8 of the circle's height, in the same colour as the
    // ring.
    text(p, r, c, "?", 0.8);
}

void bulb(QPainter& p, const QRectF& r, const QColor& c) {
    const double s = std::min(r.width(), r.height());
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The globe is 64% of s across; the base rectangle starts at 60% down, so it overlaps the
    // globe and the two fill as one shape.
    p.drawEllipse(QRectF(r.center().x() - s * 0.32, r.top(), s * 0.64, s * 0.64));
    p.drawRect(QRectF(r.center().x() - s * 0.16, r.top() + s * 0.6, s * 0.32, s * 0.3));
}

void switchGlyph(QPainter& p, const QRectF& r, const QColor& c, bool closed) {
    const double y = r.center().y();
    p.setPen(line(c, r.height() / 7));
    // Fixed contacts take the outer 30% at each end; a closed switch joins them at the centre
    // line, while an open one lifts the blade from the left contact up to 10% below the top.
    p.drawLine(QPointF(r.left(), y), QPointF(r.left() + r.width() * 0.3, y));
    p.drawLine(QPointF(r.right() - r.width() * 0.3, y), QPointF(r.right(), y));
    if (closed) {
        p.drawLine(QPointF(r.left() + r.width() * 0.3, y), QPointF(r.right() - r.width() * 0.3, y));
    } else {
        p.drawLine(QPointF(r.left() + r.width() * 0.3, y),
                   QPointF(r.right() - r.width() * 0.35, r.top() + r.height() * 0.1));
    }
}

// --- output -------------------------------------------------------------------------------

bool save(const QImage& image, const QString& path) {
    // QImage::save picks the format from the file suffix; a failure is reported and returned, and
    // callers fold it into their `ok` with &= so later files are still written.
    if (!image.save(path)) {
        std::fprintf(stderr, "artgen: cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    return true;
}

bool saveBitmap(const QString& dir, int id, const QImage& image) {
    return save(image, dir + "/" + QString::number(id) + ".png");
}

// A 24-bit picture of the image over a ground colour (BMP files have no transparency).
QImage flatten(const QImage& image, const QColor& ground) {
    // RGB888 has no alpha channel, so painting the image over the filled ground blends every
    // transparent or partly transparent pixel into that ground colour.
    QImage out(image.size(), QImage::Format_RGB888);
    out.fill(ground);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    return out;
}

// The programs' icons, drawn on a 64 × 64 grid and scaled to the size asked for.
QImage programIcon(int size, const QColor& ground, const std::function<void(QPainter&)>& glyph) {
    // The artwork is drawn in 64-unit coordinates and scaled: at size 16 the scale is 0.25, so the
    // 12-unit corner radius becomes 3 px.
    QImage icon = canvas(size, size);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(0, 0, 64, 64), 12, 12);
    glyph(p);
    // Painting ends before the image is returned, so the returned image holds every stroke.
    p.end();
    return icon;
}

QImage liveClientIcon(int size) {
    return programIcon(size, kSlate, [](QPainter& p) { camera(p, QRectF(10, 10, 44, 44), kWhite); });
}

QImage playbackIcon(int size) {
    return programIcon(size, QColor(31, 26, 23),
                       [](QPainter& p) { playGlyph(p, QRectF(16, 14, 36, 36), kWhite); });
}

bool writeBitmaps(const QString& dir) {
    bool ok = true;
    // Wraps a glyph function that takes extra arguments after the common three into a Glyph,
    // binding those arguments by copy: glyph(speaker, false) yields the speaker with the × drawn
    // in place of the waves.
    const auto glyph = [](auto f, auto... args) {
        return Glyph([f, args...](QPainter& p, const QRectF& r, const QColor& c) { f(p, r, c, args...); });
    };
    // Video window title strip buttons, 16 × 16.
    const QColor strip(70, 70, 70);
    // Each title strip glyph is drawn in several forms, grey on transparent, white on a coloured
    // ground, or in a colour of its own, and each form is saved under the id it is loaded by.
    ok &= saveBitmap(dir, 15008, smallGlyph(16, cross, QColor(220, 220, 220)));
    ok &= saveBitmap(dir, 15006, smallGlyph(16, cross, kWhite, kRed));
    ok &= saveBitmap(dir, 15010, smallGlyph(16, camera, QColor(220, 220, 220)));
    ok &= saveBitmap(dir, 15011, smallGlyph(16, camera, kWhite, kBlue));
    ok &= saveBitmap(dir, 15016, smallGlyph(16, dot, QColor(200, 200, 200)));
    ok &= saveBitmap(dir, 15015, smallGlyph(16, dot, kWhite, kBlue));
    // The red dot sits on a white ground at alpha 60, so a faint light square shows behind it.
    ok &= saveBitmap(dir, 15014, smallGlyph(16, dot, kRed, QColor(255, 255, 255, 60)));
    ok &= saveBitmap(dir, 15019, smallGlyph(16, glyph(speaker, false), QColor(200, 200, 200)));
    ok &= saveBitmap(dir, 15018, smallGlyph(16, glyph(speaker, true), kWhite, kBlue));
    ok &= saveBitmap(dir, 15017, smallGlyph(16, glyph(speaker, true), QColor(90, 230, 120)));
    ok &= saveBitmap(dir, 15022, smallGlyph(16, microphone, QColor(200, 200, 200)));
    ok &= saveBitmap(dir, 15021, smallGlyph(16, microphone, kWhite, kBlue));
    ok &= saveBitmap(dir, 15020, smallGlyph(16, microphone, QColor(90, 230, 120)));
    (void)strip;

    // The drag image: a camera in a 35 × 35 cell on white (white is transparent).
    {
        // The white fill stays opaque here, unlike the transparent canvases elsewhere.
        QImage drag = canvas(35, 35, kWhite);
        QPainter p(&drag);
        p.setRenderHint(QPainter::Antialiasing);
        camera(p, QRectF(4, 4, 27, 27), kSlate);
        p.end();
        ok &= saveBitmap(dir, 15027, drag);
    }
    // The tick of a check box drawn by a style sheet (the device dialog's), 11 × 11.
    {
        QImage tick = canvas(11, 11);
        QPainter p(&tick);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(line(QColor(30, 44, 66), 2.0));
        // An 11 × 11 transparent image with a 2-pixel polyline from the left middle down to the
        // bottom and up to the top right.
        p.drawPolyline(QPolygonF({QPointF(1.5, 5.5), QPointF(4.5, 8.5), QPointF(9.5, 2)}));
        p.end();
        ok &= save(tick, dir + "/check.png");
    }
    // The device tree's image strip: seven 16 × 15 images, magenta transparent: the root, then a
    // camera for each state of a device (its colour and a small sign say the state), and the alarm.
    {
        // RGB32 has no usable alpha here, so the magenta fill marks what stays see-through;
        // antialiasing is off so no edge pixel blends into a magenta mix that would no longer
        // match that colour exactly; image i occupies x from 16 × i to 16 × i + 15.
        QImage strip312(7 * 16, 15, QImage::Format_RGB32);
        strip312.fill(QColor(255, 0, 255));
        QPainter p(&strip312);
        p.setRenderHint(QPainter::Antialiasing, false);
        // 0: the root, a network of cameras
        p.setPen(Qt::NoPen);
        p.setBrush(kSlate);
        p.drawRect(1, 2, 14, 9);
        p.setBrush(QColor(120, 200, 255));
        p.drawRect(3, 4, 10, 5);
        p.setBrush(kSlate);
        p.drawRect(6, 11, 4, 2);
        p.drawRect(3, 13, 10, 1);
        // Draws a state camera in the 16-pixel cell starting at x: a 10 × 7 body, a trapezoid to
        // its right and a 3 × 3 lens in the body's colour pair.
        const auto cameraIcon = [&](int x, const QColor& body, const QColor& lens) {
            p.setPen(Qt::NoPen);
            p.setBrush(body);
            p.drawRect(x + 1, 4, 10, 7);
            p.drawPolygon(
                QPolygon({QPoint(x + 11, 6), QPoint(x + 15, 4), QPoint(x + 15, 11), QPoint(x + 11, 9)}));
            p.setBrush(lens);
            p.drawRect(x + 3, 6, 3, 3);
        };
        const QColor amber(230, 150, 20);
        cameraIcon(16, amber, kWhite); // 1: connecting
        // Two white pixels on the amber camera mark the connecting state.
        p.setBrush(kWhite);
        p.drawRect(16 + 7, 6, 1, 1);
        p.drawRect(16 + 9, 6, 1, 1);
        cameraIcon(32, QColor(150, 156, 166), kWhite); // 2: not shown
        cameraIcon(48, kRed, kWhite);                  // 3: refused: a bar across
        p.setBrush(kWhite);
        p.drawRect(48 + 2, 12, 12, 2);
        cameraIcon(64, kGreen, QColor(255, 240, 120)); // 4: online
        cameraIcon(80, QColor(96, 104, 118), kWhite);  // 5: unreachable: a red cross
        // The 2-pixel red cross is drawn over the grey camera, corner to corner of the cell.
        p.setPen(QPen(kRed, 2));
        p.drawLine(80 + 3, 2, 80 + 13, 13);
        p.drawLine(80 + 13, 2, 80 + 3, 13);
        // 6: an alarm not acknowledged: a red bell
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawRect(96 + 4, 4, 8, 7);
        p.drawEllipse(QRect(96 + 4, 1, 8, 7));
        p.drawRect(96 + 2, 10, 12, 2);
        p.drawRect(96 + 7, 12, 2, 2);
        p.end();
        ok &= saveBitmap(dir, 312, strip312);
    }
    // Left panel buttons (out / in), 16 × 16 icons.
    ok &= saveBitmap(dir, 359, smallGlyph(16, gear, kSlate));
    ok &= saveBitmap(dir, 360, smallGlyph(16, gear, kBlue));
    ok &= saveBitmap(dir, 364, smallGlyph(16, listGlyph, kSlate));
    ok &= saveBitmap(dir, 367, smallGlyph(16, listGlyph, kBlue));
    ok &= saveBitmap(dir, 361, smallGlyph(16, playGlyph, kSlate));
    ok &= saveBitmap(dir, 362, smallGlyph(16, playGlyph, kBlue));

    // PTZ page buttons: normal / active faces.
    const auto pair = [&](int normal, int active, int w, int h, const Glyph& g) {
        ok &= saveBitmap(dir, normal, buttonFace(w, h, Face::Normal, g));
        ok &= saveBitmap(dir, active, buttonFace(w, h, Face::Active, g));
    };
    pair(11039, 11041, 36, 30, glyph(cycle, true));
    pair(11027, 11029, 36, 30, glyph(cycle, false));
    // The OSD label uses 0.42 of the glyph box height instead of text()'s default 0.75, giving 7
    // px on this face.
    pair(333, 334, 36, 30, glyph(text, QString("OSD"), 0.42));
    pair(341, 342, 36, 30, glyph(magnifier, true));
    pair(343, 344, 36, 30, glyph(magnifier, false));
    pair(335, 339, 46, 30, glyph(mirrorGlyph, false));
    pair(337, 338, 46, 30, glyph(mirrorGlyph, true));
    pair(11036, 11038, 46, 30, glyph(switchGlyph, false));
    pair(11033, 11035, 46, 30, glyph(switchGlyph, true));
    pair(331, 332, 24, 24, glyph(bulb));

    // Top bar: background, menu buttons (normal / hover), window buttons (normal / pressed).
    {
        // A 256 × 110 gradient from dark navy through a mid blue at 55% to the same light grey
        // that the logo is flattened onto.
        QImage background = canvas(256, 110);
        QPainter p(&background);
        QLinearGradient g(0, 0, 0, 110);
        g.setColorAt(0, QColor(24, 38, 60));
        g.setColorAt(0.55, QColor(38, 62, 96));
        g.setColorAt(1, QColor(232, 236, 242));
        p.fillRect(background.rect(), g);
        p.end();
        ok &= saveBitmap(dir, 374, background);
    }
    const Glyph menuGlyphs[] = {Glyph(gear), Glyph(screenGlyph), Glyph(eyeGlyph), Glyph(helpGlyph)};
    // Normal faces go to even ids from 376 and hover faces to the next odd id: gear 376 and 377,
    // screen 378 and 379, eye 380 and 381, help 382 and 383.
    for (int i = 0; i < 4; ++i) {
        ok &= saveBitmap(dir, 376 + 2 * i, buttonFace(44, 44, Face::Normal, menuGlyphs[i]));
        ok &= saveBitmap(dir, 377 + 2 * i, buttonFace(44, 44, Face::Hover, menuGlyphs[i]));
    }
    const auto windowButton = [&](int normal, int pressed, const Glyph& g, const QColor& hover) {
        // The normal face sits on white at alpha 40; the pressed face sits on the hover colour
        // passed in; both draw the glyph in white.
        ok &= saveBitmap(dir, normal, smallGlyph(18, g, kWhite, QColor(255, 255, 255, 40)));
        ok &= saveBitmap(dir, pressed, smallGlyph(18, g, kWhite, hover));
    };
    windowButton(387, 388, Glyph([](QPainter& p, const QRectF& r, const QColor& c) {
                     p.setPen(line(c, 2));
                     p.drawLine(QPointF(r.left(), r.bottom() - 1), QPointF(r.right(), r.bottom() - 1));
                 }),
                 kBlue);
    windowButton(391, 392, Glyph([](QPainter& p, const QRectF& r, const QColor& c) {
                     p.setPen(line(c, 1.6));
                     p.setBrush(Qt::NoBrush);
                     p.drawRect(r.adjusted(1, 1, -1, -1));
                 }),
                 kBlue);
    // Two outlines offset by 2 px, one up and to the right of the other, overlapping in the
    // middle.
    windowButton(393, 394, Glyph([](QPainter& p, const QRectF& r, const QColor& c) {
                     p.setPen(line(c, 1.4));
                     p.setBrush(Qt::NoBrush);
                     p.drawRect(r.adjusted(3, 1, -1, -3));
                     p.drawRect(r.adjusted(1, 3, -3, -1));
                 }),
                 kBlue);
    windowButton(389, 390, Glyph(cross), kRed);

    // The logo (a file in the program folder), 214 × 76.
    {
        QImage logo = canvas(214, 76);
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 214, 76);
        g.setColorAt(0, QColor(30, 48, 78));
        g.setColorAt(1, QColor(48, 84, 132));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        // A diagonal gradient fills the rounded plate, with a white camera at its left.
        p.drawRoundedRect(QRectF(0, 0, 214, 76), 10, 10);
        camera(p, QRectF(12, 14, 48, 48), kWhite);
        // (the words, the program's name and its subtitle in its language, are each program's:
        // logoWithSubtitle)
        p.end();
        // Flattened onto the same light grey as the bottom of the top bar background, because BMP
        // holds no transparency.
        ok &= save(flatten(logo, QColor(232, 236, 242)), dir + "/logo.bmp");
    }
    ok &= save(liveClientIcon(64), dir + "/icon.png");

    // The playback program (Quorvel): its caption buttons (18 × 19, dark on the light dialog),
    // transport buttons (31 × 28), the strip under the video (962 × 81) and its icon (128).
    {
        // Each caption face is 18 × 19 with the 18 × 18 glyph image drawn at the top, so the
        // bottom row stays transparent; the normal face draws the glyph in slate on nothing, the
        // pressed face draws it in white on the hover colour.
        const auto caption = [&](int normal, int pressed, const Glyph& g, const QColor& hover) {
            for (const auto& [id, ground] :
                 {std::pair{normal, QColor(0, 0, 0, 0)}, std::pair{pressed, hover}}) {
                QImage face = canvas(18, 19);
                QPainter p(&face);
                p.drawImage(0, 0, smallGlyph(18, g, ground.alpha() != 0 ? kWhite : kSlate, ground));
                p.end();
                ok &= saveBitmap(dir, id, face);
            }
        };
        caption(133, 134, Glyph([](QPainter& p, const QRectF& r, const QColor& c) {
                    p.setPen(line(c, 2));
                    p.drawLine(QPointF(r.left(), r.bottom() - 1), QPointF(r.right(), r.bottom() - 1));
                }),
                kBlue);
        // This glyph ignores the colour it is given and always strokes grey, so both of its faces
        // show a grey outline.
        caption(135, 136, Glyph([](QPainter& p, const QRectF& r, const QColor&) {
                    p.setPen(line(kGrey, 1.6));
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(r.adjusted(1, 1, -1, -1));
                }),
                kGrey);
        caption(137, 138, Glyph(cross), kRed);
        // In order: play (id 140), a filled square inset 12% on every side (141), and two bars
        // each 28% of the width, set 10% in from either side (142).
        const Glyph transport[] = {
            Glyph(playGlyph),
            Glyph([](QPainter& p, const QRectF& r, const QColor& c) {
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                p.drawRect(
                    r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12));
            }),
            Glyph([](QPainter& p, const QRectF& r, const QColor& c) {
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                const double w = r.width() * 0.28;
                p.drawRect(QRectF(r.left() + r.width() * 0.1, r.top(), w, r.height()));
                p.drawRect(QRectF(r.right() - r.width() * 0.1 - w, r.top(), w, r.height()));
            }),
        };
        for (int i = 0; i < 3; ++i) {
            ok &= saveBitmap(dir, 140 + i, buttonFace(31, 28, Face::Normal, transport[i]));
        }
        QImage strip = canvas(962, 81);
        QPainter p(&strip);
        QLinearGradient g(0, 0, 0, 81);
        g.setColorAt(0, QColor(58, 52, 48));
        g.setColorAt(0.5, QColor(31, 26, 23));
        g.setColorAt(1, QColor(18, 15, 13));
        p.fillRect(strip.rect(), g);
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        // Faint vertical lines every 12 px starting at x = 6 and running from y = 6 to y = 74: 80
        // lines, the last at x = 954.
        for (int x = 6; x < 962; x += 12) {
            p.drawLine(x, 6, x, 74);
        }
        p.end();
        ok &= saveBitmap(dir, 139, strip);
        // The playback icon is also saved into the bitmap set, at 64 px under id 128.
        ok &= saveBitmap(dir, 128, playbackIcon(64));
    }
    return ok;
}

// Nine buttons times two faces give 18 BMP files; each is a 50 × 50 disc with a radial highlight
// and, on the released face, the slate ground.
bool writeDirectionPictures(const QString& dir) {
    bool ok = true;
    const struct {
        const char* name;
        double degrees; // < 0: the centre button
    } buttons[] = {{"leftup", -45}, {"up", 0},          {"rightup", 45}, {"left", -90},     {"center", -1},
                   {"right", 90},   {"leftdown", -135}, {"down", 180},   {"rightdown", 135}};
    for (const auto& b : buttons) {
        for (const bool pressed : {false, true}) {
            QImage face = canvas(50, 50);
            QPainter p(&face);
            p.setRenderHint(QPainter::Antialiasing);
            // The gradient is centred up and to the left of the disc's centre (25, 25), so the
            // lighter highlight falls on the upper left.
            QRadialGradient g(QPointF(22, 20), 30);
            const QColor base = pressed ? kBlue : kSlate;
            g.setColorAt(0, base.lighter(150));
            g.setColorAt(1, base);
            p.setPen(QPen(base.darker(150), 1));
            p.setBrush(g);
            p.drawEllipse(QRectF(2, 2, 46, 46));
            // A negative angle alone doesn't identify the centre button, since leftup, left and
            // leftdown are negative too; the name check picks it out and it gets a white dot
            // instead of an arrow.
            if (b.degrees < 0 && std::string(b.name) == "center") {
                p.setPen(Qt::NoPen);
                p.setBrush(kWhite);
                p.drawEllipse(QRectF(17, 17, 16, 16));
            } else {
                arrow(p, QRectF(14, 13, 22, 24), kWhite, b.degrees);
            }
            p.end();
            // Released faces go to *_up.bmp and pressed faces to *_down.bmp, each flattened onto
            // white.
            ok &= save(flatten(face, kWhite), dir + "/" + b.name + (pressed ? "_down.bmp" : "_up.bmp"));
        }
    }
    return ok;
}

// The desktop's icon theme folders: <size>x<size>/apps/<program>.png at the usual sizes.
bool writeIcons(const QString& dir) {
    bool ok = true;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Both %1 markers take the same size, so 48 gives "/48x48/apps"; the folders are created
        // first, and a failure to create them also makes the command fail.
        const QString apps = dir + QString("/%1x%1/apps").arg(size);
        ok &= QDir().mkpath(apps);
        ok &= save(liveClientIcon(size), apps + "/vistrel.png");
        ok &= save(playbackIcon(size), apps + "/quorvel.png");
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so the tool can run without a display, but keeps any
    // platform the caller has already set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Painting images and setting up the fonts that text() uses both need a QGuiApplication to
    // exist.
    QGuiApplication app(argc, argv);
    const std::map<std::string, bool (*)(const QString&)> commands{
        {"--bitmaps", writeBitmaps}, {"--pictures", writeDirectionPictures}, {"--icons", writeIcons}};
    // Exactly one command and one directory are required; any other count, or an unknown command,
    // prints the usage and exits with 2.
    const auto command = argc == 3 ? commands.find(argv[1]) : commands.end();
    if (command == commands.end()) {
        std::fprintf(stderr, "usage: artgen --bitmaps DIR | --pictures DIR | --icons DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    // DIR is created along with any missing parents; if that fails, it shows up as the writers'
    // save errors, and the tool exits with 0 only when every file was written, else 1.
    QDir().mkpath(dir);
    return command->second(dir) ? 0 : 1;
}
