#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <vector>

namespace sentrel {

class GlassSegmentedControl;
class ShadowEffect;
class SpringAnimation;

// One option's face: its label, regular and secondary-coloured, or semibold and white as the
// option becomes selected. Plain (no chrome); for accessibility a button that is a selected item
// while its option is selected.
class GlassSegmentButton : public QAbstractButton {
    Q_OBJECT
public:
    GlassSegmentButton(GlassSegmentedControl& control, int index);

    int index() const { return index_; }
    bool isSelected() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlassSegmentedControl& control_;
    int index_;
};

// A row of options sharing its width equally on a rounded glass track, the selected option marked
// by a pill of the accent colour. The selection belongs to the caller: setSelection() draws a
// value at once (an option is selected when its value equals it; a value no option has shows no
// pill), and tapping an option emits activated() with that option's value, also when it is
// already selected, for the caller to store. A tap moves the pill and the label styles along a
// spring (response 0.2 s, damping 0.8), or at once while reduce motion is on.
class GlassSegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QString label;
        QVariant value;
    };

    GlassSegmentedControl(QList<Option> options, QVariant selection, const QColor& accentColor,
                          QWidget* parent = nullptr);

    const QList<Option>& options() const { return options_; }
    QVariant selection() const { return selection_; }
    QColor accentColor() const { return accentColor_; }

    // A selection made elsewhere: drawn at once, without the spring. Setting the value already
    // shown changes nothing, so it does not cut short a running spring.
    void setSelection(const QVariant& selection);

    // Activates the option at `index`, as a tap on it does.
    void select(int index);

    bool isSelected(int index) const;
    // How far option `index` is drawn as selected, from 0 to 1 (more while the spring overshoots).
    qreal selectionAmount(int index) const;
    QRectF optionRect(int index) const;
    GlassSegmentButton* optionButton(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kSpacing = 3;
    static constexpr int kInset = 3;
    static constexpr int kOptionHeight = 32;
    static constexpr int kHeight = kOptionHeight + 2 * kInset;
    static constexpr qreal kTrackRadius = 12;
    static constexpr qreal kPillRadius = 8;
    static constexpr qreal kPillOpacity = 0.8;
    static constexpr qreal kPillShadowOpacity = 0.4;
    static constexpr qreal kPillShadowRadius = 8;
    static constexpr int kLabelSize = 12;
    static constexpr double kSpringResponse = 0.2;
    static constexpr double kSpringDamping = 0.8;

Q_SIGNALS:
    void activated(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void settle(bool animated);
    void applyAmounts(qreal springValue);
    void placeButtons();
    void updateShadows();

    QList<Option> options_;
    QVariant selection_;
    QColor accentColor_;
    std::vector<GlassSegmentButton*> buttons_;
    std::vector<qreal> amount_;
    std::vector<qreal> from_;
    std::vector<qreal> to_;
    SpringAnimation* spring_;
    ShadowEffect* shadow_;
};

}  // namespace sentrel
