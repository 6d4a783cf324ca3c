#include "app/LayoutAudit.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>

#include <algorithm>

#include "app/design/ToggleSwitch.hpp"
#include "app/design/Typography.hpp"

namespace sentrel::test {
namespace {

// Rounding of fractional font metrics (scale 2) and of 0.5-point lines.
constexpr int kTolerance = 1;
// A row's spacing and the least flexible space before its control: the least gap a text keeps
// from the control on its line.
constexpr int kControlGap = 20;

QRect inWindow(const QWidget& widget, const QWidget& window) {
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

QString shownText(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget))
        return combo->currentText();
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget))
        return field->text().isEmpty() ? field->placeholderText() : field->text();
    return {};
}

QString name(const QWidget& widget, const QWidget& window) {
    QString result = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty())
        result += QLatin1Char('#') + widget.objectName();
    const QString text = shownText(widget).simplified();
    if (!text.isEmpty())
        result += QStringLiteral(" \"%1\"").arg(text.size() > 48 ? text.left(45) + "..." : text);
    const QRect r = inWindow(widget, window);
    return result +
           QStringLiteral(" at (%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool isShown(const QWidget& widget, const QWidget& window) {
    return !widget.isWindow() && widget.isVisibleTo(&window);
}

// The part of `widget` a person can see: clipped by every parent up to the window.
QRect visibleRect(const QWidget& widget, const QWidget& window) {
    QRect visible = inWindow(widget, window);
    for (const QWidget* p = widget.parentWidget(); p && p != &window; p = p->parentWidget())
        visible &= inWindow(*p, window);
    return visible & window.rect();
}

bool isScrolledContent(const QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    const auto* area =
        parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

bool isControl(const QWidget& widget) {
    if (qobject_cast<const QLabel*>(&widget))
        return false;
    return qobject_cast<const QAbstractButton*>(&widget) ||
           qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QLineEdit*>(&widget) ||
           qobject_cast<const QAbstractSlider*>(&widget) ||
           qobject_cast<const QAbstractSpinBox*>(&widget) ||
           (widget.focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus;
}

bool isAncestor(const QWidget& ancestor, const QWidget& widget) {
    for (const QWidget* p = widget.parentWidget(); p; p = p->parentWidget()) {
        if (p == &ancestor)
            return true;
    }
    return false;
}

int widestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QString withoutMnemonic(QString text) {
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QStringLiteral("\x01"), QStringLiteral("&"));
}

bool elides(const QWidget& widget) {
    return widget.property(kElidesProperty).toBool();
}

// How tall a wrapping label's text is at `width`.
int wrappedHeight(const QLabel& label, int width) {
    return label.heightForWidth(width);
}

// How wide a wrapping label could be: the room to its right up to the next widget on its line
// (less a row's gap) or its parent's content edge, going up while it fills its parent.
int roomFor(const QLabel& label) {
    const QWidget* item = &label;
    int extra = 0;
    while (const QWidget* parent = item->parentWidget()) {
        if (item->isWindow())
            break;
        const QMargins margins =
            parent->layout() ? parent->layout()->contentsMargins() : QMargins();
        int limit = parent->width() - margins.right();
        bool control = false;
        for (const QObject* object : parent->children()) {
            const auto* sibling = qobject_cast<const QWidget*>(object);
            if (!sibling || sibling == item || sibling->isWindow() || sibling->isHidden())
                continue;
            const QRect s = sibling->geometry();
            const QRect i = item->geometry();
            const bool sameLine = s.top() < i.bottom() && s.bottom() > i.top();
            if (sameLine && s.left() >= i.right() - kTolerance && s.left() < limit) {
                limit = s.left();
                control = true;
            }
        }
        const int room = limit - item->x() - (control ? kControlGap : 0);
        if (room > item->width() + kTolerance) {
            extra = room - item->width();
            break;
        }
        // Filling its parent: the parent's own place decides.
        const bool fills = item->geometry().right() >= parent->width() - margins.right() - 2;
        if (!fills || isScrolledContent(*item) || qobject_cast<const QAbstractScrollArea*>(parent))
            break;
        item = parent;
    }
    return label.width() + extra;
}

void checkPlacement(const QWidget& widget, const QWidget& window, QStringList& faults) {
    const QWidget* parent = widget.parentWidget();
    if (!parent)
        return;
    const QRect g = widget.geometry();
    if (isScrolledContent(widget)) {
        // A page scrolls up and down, never sideways.
        if (g.width() > parent->width() + kTolerance)
            faults << QStringLiteral("wider than its scroll area (%1 > %2): %3")
                          .arg(g.width())
                          .arg(parent->width())
                          .arg(name(widget, window));
        return;
    }
    if (qobject_cast<const QAbstractScrollArea*>(parent))
        return;  // the viewport and scroll bars: the area places them
    if (g.left() < -kTolerance || g.top() < -kTolerance ||
        g.right() > parent->width() - 1 + kTolerance ||
        g.bottom() > parent->height() - 1 + kTolerance)
        faults << QStringLiteral("reaches past its parent %1: %2")
                      .arg(name(*parent, window), name(widget, window));
}

void checkText(const QWidget& widget, const QWidget& window, QStringList& faults) {
    const QFontMetrics metrics(widget.font());
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        const QString text = label->text();
        if (text.isEmpty())
            return;
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return;
        const QRect room = label->contentsRect().marginsRemoved(
            QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
        if (label->wordWrap()) {
            const int needed = wrappedHeight(*label, label->width());
            if (needed > label->height() + kTolerance)
                faults << QStringLiteral("wrapped text cut (needs %1 high, has %2): %3")
                              .arg(needed)
                              .arg(label->height())
                              .arg(name(widget, window));
            const int wider = roomFor(*label);
            if (wider > label->width() && wrappedHeight(*label, wider) + kTolerance < needed)
                faults << QStringLiteral("text squeezed (%1 wide with %2 free): %3")
                              .arg(label->width())
                              .arg(wider)
                              .arg(name(widget, window));
            return;
        }
        const int needed = widestLine(metrics, text);
        if (needed > room.width() + kTolerance) {
            if (!elides(*label))
                faults << QStringLiteral("text cut (needs %1 wide, has %2): %3")
                              .arg(needed)
                              .arg(room.width())
                              .arg(name(widget, window));
            else if (label->toolTip() != text)
                faults << QStringLiteral("elided text without its full text as tooltip: %1")
                              .arg(name(widget, window));
        }
        const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
        if (metrics.height() * lines > room.height() + kTolerance)
            faults << QStringLiteral("text cut vertically: %1").arg(name(widget, window));
        return;
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.currentText = combo->currentText();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        const int needed = metrics.horizontalAdvance(combo->currentText());
        if (needed > field.width() + kTolerance)
            faults << QStringLiteral("menu text cut (needs %1 wide, has %2): %3")
                          .arg(needed)
                          .arg(field.width())
                          .arg(name(widget, window));
        return;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        if (qobject_cast<const ToggleSwitch*>(button) || button->text().isEmpty())
            return;
        const int needed = widestLine(metrics, withoutMnemonic(button->text()));
        if (needed > button->width() + kTolerance)
            faults << QStringLiteral("button text cut (needs %1 wide, has %2): %3")
                          .arg(needed)
                          .arg(button->width())
                          .arg(name(widget, window));
    }
}

}  // namespace

QStringList auditLayout(QWidget& window) {
    QStringList faults;
    std::vector<const QWidget*> controls;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!isShown(*widget, window))
            continue;
        checkPlacement(*widget, window, faults);
        if (visibleRect(*widget, window).isEmpty())
            continue;  // scrolled out of sight
        checkText(*widget, window, faults);
        if (isControl(*widget) && !qobject_cast<const QAbstractScrollArea*>(widget))
            controls.push_back(widget);
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const QWidget& a = *controls[i];
            const QWidget& b = *controls[j];
            if (isAncestor(a, b) || isAncestor(b, a))
                continue;
            const QRect both = visibleRect(a, window) & visibleRect(b, window);
            if (both.width() > kTolerance && both.height() > kTolerance)
                faults << QStringLiteral("controls overlap: %1 and %2")
                              .arg(name(a, window), name(b, window));
        }
    }
    return faults;
}

QString describeFaults(const QStringList& faults) {
    return faults.join(QLatin1Char('\n'));
}

}  // namespace sentrel::test
