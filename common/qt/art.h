// The product art: bitmaps named by number, drawn by tools/artgen into <program folder>/art, and
// picture files read from the program folder. A missing picture is an empty pixmap: the button
// that shows it stays without a picture, nothing is reported.
#pragma once

#include <QPixmap>
#include <QString>

namespace vs {

// The folder the art comes from (the program folder by default; tests may point elsewhere).
void setArtFolder(const QString& programFolder);
QString artProgramFolder();
QPixmap bitmap(int id);
QPixmap pictureFile(const QString& path);

} // namespace vs
