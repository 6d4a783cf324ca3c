#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "core/ports/Popover.hpp"

namespace sentrel {

// The popover as a frameless window of its own, placed at the tray icon. Transient, it is a
// popup: a press anywhere outside it closes it (the desktop's pointer grab brings those presses
// here), and so does Escape. Its height follows the hosted content; hiding it, by whatever
// means, sends the did-close notice. The window has the content's rounded shape: it paints no
// background of its own (translucent where a compositor blends it) and is cut to the rounded
// rectangle, so no square corners show where no compositor runs.
class PopoverWindow final : public QWidget, public Popover {
    Q_OBJECT
public:
    // Builds the hosted content (the popover view) as a child of the window.
    using ContentFactory = std::function<QWidget*(QWidget* parent)>;

    explicit PopoverWindow(ContentFactory makeContent);

    void setTransient(bool transient) override;
    void setAnimates(bool animates) override { animates_ = animates; }
    void setContentSize(double width, double height) override;
    void loadContent() override;
    void setDidCloseHandler(std::function<void()> handler) override;
    bool isShown() const override { return isVisible(); }
    void show(std::optional<ScreenRect> anchor, PopoverEdge preferredEdge) override;
    void performClose() override;
    std::optional<ScreenRect> contentWindowFrame() const override;
    void makeContentWindowKey() override;

    QWidget* content() const { return content_; }
    static constexpr qreal kCornerRadius = 20;
    // Where the window goes for an anchor, within `available` (the anchor's screen).
    static QRect placement(const QRect& anchor, QSize size, PopoverEdge preferredEdge,
                           const QRect& available);

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToContent();
    void place();

    ContentFactory makeContent_;
    QPointer<QWidget> content_;
    std::function<void()> didClose_;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
    bool animates_ = false;
    QRect anchor_;
    PopoverEdge preferredEdge_ = PopoverEdge::minY;
};

}  // namespace sentrel
