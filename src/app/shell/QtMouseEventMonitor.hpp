#pragma once

#include <QObject>

#include <functional>
#include <map>

#include "core/ports/MouseEventMonitor.hpp"

namespace sentrel {

// Mouse-down monitors over Qt. Local monitors see every left and right press that reaches this
// application (through an application-wide event filter that passes them on). Qt cannot see
// presses in other applications; a global monitor therefore hears of one when this application
// stops being the active one, which is what a press elsewhere does. While the popover is shown
// the desktop's pointer grab brings presses outside it here anyway.
class QtMouseEventMonitor final : public QObject, public MouseEventMonitor {
    Q_OBJECT
public:
    QtMouseEventMonitor();
    ~QtMouseEventMonitor() override;

    Handle addGlobalMonitor(std::function<void()> handler) override;
    Handle addLocalMonitor(std::function<void()> handler) override;
    void removeMonitor(Handle handle) override;
    ScreenPoint mouseLocation() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void run(const std::map<Handle, std::function<void()>>& handlers);

    Handle next_ = 1;
    std::map<Handle, std::function<void()>> global_;
    std::map<Handle, std::function<void()>> local_;
};

}  // namespace sentrel
