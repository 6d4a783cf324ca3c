#include "app/design/Typography.hpp"

#include <QGuiApplication>

namespace sentrel {

QFont systemFont(int size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

}  // namespace sentrel
