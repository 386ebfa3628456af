/*
 * Loads numbered art from <folder>/art/<id>.png through a cache, loads other pictures from any
 * path without caching, and writes a name and subtitle onto the logo. The folder starts as the
 * application's data folder and can be replaced, which empties the cache.
 */
#include "common/qt/art.h"

#include "platform/app_folders.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>

namespace vs {
namespace {

QString& folder() {
    // The data folder is read once, on first use.
    static QString f = QString::fromStdString(platform::appFolders().data);
    return f;
}

QHash<int, QPixmap>& cache() {
    static QHash<int, QPixmap> c;
    return c;
}

} // namespace

void setArtFolder(const QString& dataFolder) {
    folder() = dataFolder;
    // The cached pixmaps came from the old folder, so they are dropped.
    cache().clear();
}

QString artDataFolder() {
    return folder();
}

QPixmap bitmap(int id) {
    auto& c = cache();
    const auto it = c.constFind(id);
    if (it != c.constEnd()) {
        return *it;
    }
    QPixmap p(folder() + "/art/" + QString::number(id) + ".png");
    // A failed load is cached too, as a null pixmap, so a missing file is not looked for again
    // until setArtFolder.
    c.insert(id, p);
    return p;
}

QPixmap pictureFile(const QString& path) {
    return QPixmap(path);
}

QPixmap logoWithSubtitle(const QPixmap& logo, const QString& name, const QString& subtitle) {
    if (logo.isNull()) {
        return logo;
    }
    QPixmap out = logo;
    QPainter p(&out);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont bold("DejaVu Sans");
    bold.setBold(true);
    bold.setPixelSize(30);
    p.setFont(bold);
    p.setPen(Qt::white);
    // The name goes at x 70 in 30 px bold white and the subtitle in 12 px below it at y 44; both
    // are clipped to the logo's width.
    p.drawText(QRectF(70, 8, out.width() - 72, 40), Qt::AlignLeft | Qt::AlignVCenter, name);
    QFont font = p.font();
    font.setBold(false);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor(180, 200, 230));
    p.drawText(QRectF(72, 44, out.width() - 76, 20), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    return out;
}

} // namespace vs
