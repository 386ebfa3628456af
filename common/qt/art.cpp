#include "common/qt/art.h"

#include "platform/app_folders.h"

#include <QHash>
#include <QImageReader>

namespace vs {
namespace {

QString& folder() {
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
    c.insert(id, p);
    return p;
}

QPixmap pictureFile(const QString& path) {
    return QPixmap(path);
}

} // namespace vs
