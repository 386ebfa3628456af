// The product art: bitmaps named by number, drawn by tools/artgen into <data folder>/art (the
// program folder, or the install's share/vistrel), and picture files. A missing picture is an
// empty pixmap: the button that shows it stays without a picture, nothing is reported.
#pragma once

#include <QPixmap>
#include <QString>

namespace vs {

// The folder the art comes from (the running program's data folder by default; tests may point
// elsewhere).
void setArtFolder(const QString& dataFolder);
QString artDataFolder();
QPixmap bitmap(int id);
QPixmap pictureFile(const QString& path);
// The product's logo (logo.bmp, 214 × 76, a picture without words) with the program's name and
// its subtitle in its language written beside the picture.
QPixmap logoWithSubtitle(const QPixmap& logo, const QString& name, const QString& subtitle);

} // namespace vs
