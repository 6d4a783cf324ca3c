#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

namespace sentrel {

// The icon a desktop entry names: an absolute path to an image file, or a name in the icon
// theme. An application that is not installed gets the theme's generic program icon. A null
// icon when neither gives an image.
QIcon applicationIcon(const QString& icon, bool installed);

// A square showing an application's icon, or the "app" symbol in the tertiary text colour when
// there is none.
class ApplicationIconView : public QWidget {
    Q_OBJECT
public:
    ApplicationIconView(int side, int symbolSize, QWidget* parent = nullptr);
    void setIcon(const QIcon& icon);
    // Whether the fallback symbol is drawn.
    bool showsSymbol() const { return icon_.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int side_;
    int symbolSize_;
    QIcon icon_;
};

}  // namespace sentrel
