#include "app/design/Typography.hpp"

#include <QGuiApplication>
#include <QWidget>

namespace sentrel {

QFont systemFont(int size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

void markElides(QWidget& text) {
    text.setProperty(kElidesProperty, true);
}

}  // namespace sentrel
