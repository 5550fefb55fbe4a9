// Pictures the shell draws itself: the product's logo and the main window's
// welcome picture (a sound wave turning into notes).
#pragma once

#include <QPixmap>
#include <QSize>

namespace Global {

QPixmap ProductLogo(QSize size);
QPixmap WelcomePicture(QSize size);

} // namespace Global
