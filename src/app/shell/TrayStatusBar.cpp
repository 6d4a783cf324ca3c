#include "app/shell/TrayStatusBar.hpp"

#include <QAction>
#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QMenu>
#include <QPixmap>

#include <cmath>
#include <mutex>
#include <utility>

#include "app/shell/StatusIconImage.hpp"

namespace sentrel {
namespace {

// A StatusNotifierItem tray sends the position of each activation and context request with it
// (Activate(x, y), ContextMenu(x, y)), but QSystemTrayIcon passes on only the reason. Qt states
// the position in its tray category's debug line just before it sends the reason, on the main
// thread: that line is read here (and not shown) and kept for the activation that follows.
constexpr const char* kTrayCategory = "qt.qpa.tray";
QtMessageHandler previousHandler = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;
std::mutex reportedMutex;
std::optional<QPoint> reportedPosition;

void readTrayMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg && context.category && qstrcmp(context.category, kTrayCategory) == 0) {
        const auto parts = QStringView(message).split(u' ', Qt::SkipEmptyParts);
        bool xRead = false;
        bool yRead = false;
        if (parts.size() == 2) {
            const int x = parts[0].toInt(&xRead);
            const int y = parts[1].toInt(&yRead);
            if (xRead && yRead) {
                const std::lock_guard lock(reportedMutex);
                reportedPosition = QPoint(x, y);
            }
        }
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

void enableTrayDebug(QLoggingCategory* category) {
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), kTrayCategory) == 0)
        category->setEnabled(QtDebugMsg, true);
}

void listenForTrayPositions() {
    static std::once_flag once;
    std::call_once(once, [] {
        previousHandler = qInstallMessageHandler(readTrayMessages);
        previousFilter = QLoggingCategory::installFilter(enableTrayDebug);
    });
}

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// How long the watcher may take to answer whether a host is registered with it.
constexpr int kWatcherAnswerMs = 5000;

QDBusMessage hostRegisteredQuestion() {
    auto question = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    question << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    return question;
}

bool hostRegisteredIn(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

std::optional<QPoint> takeReportedPosition() {
    const std::lock_guard lock(reportedMutex);
    return std::exchange(reportedPosition, std::nullopt);
}

}  // namespace

TrayStatusButton::TrayStatusButton(TrayStatusItem& item) : item_(item) {
    listenForTrayPositions();
}

void TrayStatusButton::attach(QSystemTrayIcon& icon) {
    icon_ = &icon;
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayStatusButton::activated);
    updateToolTip();
    redraw();
}

bool TrayStatusButton::setImage(const std::string& name, double side, bool isTemplate) {
    icons_.clear();
    const auto qname = QString::fromStdString(name);
    if (!hasStatusImage(qname)) {
        imageName_.clear();
        redraw();
        return false;
    }
    imageName_ = qname;
    imageSide_ = static_cast<int>(std::lround(side));
    isTemplate_ = isTemplate;
    redraw();
    return true;
}

void TrayStatusButton::setAlphaValue(double alpha) {
    alpha_ = alpha;
    redraw();
}

TemplateColors TrayStatusButton::colors() const {
    // A template image takes the colour of the panel's text; other images keep their own.
    return isTemplate_ ? trayTemplateColors() : TemplateColors{QColor(Qt::black)};
}

QImage TrayStatusButton::currentImage() const {
    if (imageName_.isEmpty())
        return {};
    return statusImage(imageName_, imageSide_, 1.0, colors(), alpha_);
}

void TrayStatusButton::redraw() {
    if (!icon_)
        return;  // drawn when the icon is made
    if (imageName_.isEmpty()) {
        icon_->setIcon(QIcon());
        return;
    }
    const int key = static_cast<int>(std::lround(alpha_ * 1000));
    auto found = icons_.find(key);
    if (found == icons_.end())
        found = icons_.insert(key, statusIcon(imageName_, imageSide_, colors(), alpha_));
    icon_->setIcon(*found);
    // Shown once it has an image: a tray icon without one would be an empty slot.
    if (!icon_->isVisible())
        icon_->show();
}

void TrayStatusButton::setAccessibilityLabel(const std::string& label) {
    accessibilityLabel_ = QString::fromStdString(label);
    updateToolTip();
}

void TrayStatusButton::setAccessibilityValue(const std::string& value) {
    accessibilityValue_ = QString::fromStdString(value);
    updateToolTip();
}

void TrayStatusButton::updateToolTip() {
    if (!icon_)
        return;
    if (accessibilityValue_.isEmpty())
        icon_->setToolTip(accessibilityLabel_);
    else
        icon_->setToolTip(accessibilityLabel_ + u'\n' + accessibilityValue_);
}

void TrayStatusButton::setAction(std::function<void(StatusButtonEvent)> action) {
    action_ = std::move(action);
}

void TrayStatusButton::activated(QSystemTrayIcon::ActivationReason reason) {
    // The position the tray gave with this click, if it gave one.
    clickPosition_ = takeReportedPosition();
    if (!action_)
        return;
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            action_(StatusButtonEvent::leftMouseUp);
            break;
        case QSystemTrayIcon::Context:
            action_(StatusButtonEvent::rightMouseUp);
            break;
        case QSystemTrayIcon::DoubleClick:
        case QSystemTrayIcon::MiddleClick:
        case QSystemTrayIcon::Unknown:
            // A double click also sent its trigger; others are not the button's clicks.
            break;
    }
}

std::optional<ScreenRect> TrayStatusButton::screenFrame() const {
    const QRect frame = icon_ ? icon_->geometry() : QRect();
    if (frame.isEmpty()) {
        // A StatusNotifierItem tray does not say where its icons are, only where it was
        // clicked; otherwise nothing is known and the popover opens at the pointer.
        if (clickPosition_)
            return ScreenRect{static_cast<double>(clickPosition_->x()),
                              static_cast<double>(clickPosition_->y()), 1, 1};
        return std::nullopt;
    }
    return ScreenRect{static_cast<double>(frame.x()), static_cast<double>(frame.y()),
                      static_cast<double>(frame.width()), static_cast<double>(frame.height())};
}

void TrayStatusButton::performClick() {
    if (item_.openAttachedMenu())
        return;
    if (action_)
        action_(StatusButtonEvent::none);
}

TrayStatusItem::TrayStatusItem(Icon icon) : button_(std::make_unique<TrayStatusButton>(*this)) {
    if (icon == Icon::now)
        makeIcon();
}

void TrayStatusItem::makeIcon() {
    if (icon_)
        return;
    icon_ = std::make_unique<QSystemTrayIcon>();
    button_->attach(*icon_);
}

TrayStatusItem::~TrayStatusItem() {
    delete openMenu_.data();
}

void TrayStatusItem::setMenu(std::optional<std::vector<StatusMenuItem>> menu) {
    // An open menu stays open (and owns its actions) until it is dismissed.
    menu_ = std::move(menu);
}

bool TrayStatusItem::openAttachedMenu() {
    if (!menu_)
        return false;
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& entry : *menu_) {
        if (entry.isSeparator) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(QString::fromStdString(entry.title));
        if (!entry.keyEquivalent.empty()) {
            // Shown with the command modifier; it works while the menu is open, as a key
            // equivalent does.
            action->setShortcut(QKeySequence(
                QStringLiteral("Ctrl+") + QString::fromStdString(entry.keyEquivalent).toUpper()));
        }
        QObject::connect(action, &QAction::triggered, menu, [run = entry.action] {
            if (run)
                run();
        });
    }
    delete openMenu_.data();
    openMenu_ = menu;
    // At the click the tray reported, else at the pointer.
    const auto* button = button_.get();
    menu->popup(button && button->clickPosition() ? *button->clickPosition() : QCursor::pos());
    return true;
}

StatusNotifierHostWatch::StatusNotifierHostWatch(const QDBusConnection& bus)
    : bus_(bus), names_(kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration) {
    connect(&names_, &QDBusServiceWatcher::serviceRegistered, this, [this] { ask(); });
    // A watcher that is there before any host says so when one registers.
    bus_.connect(kWatcherService, kWatcherPath, kWatcherService,
                 QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    // Asked and answered before the first icon is made.
    if (bus_.isConnected() && bus_.interface()->isServiceRegistered(kWatcherService))
        present_ =
            hostRegisteredIn(bus_.call(hostRegisteredQuestion(), QDBus::Block, kWatcherAnswerMs));
}

void StatusNotifierHostWatch::hostRegistered() {
    answered(true);
}

void StatusNotifierHostWatch::ask() {
    if (present_)
        return;
    auto* pending = new QDBusPendingCallWatcher(
        bus_.asyncCall(hostRegisteredQuestion(), kWatcherAnswerMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        answered(hostRegisteredIn(pending->reply()));
    });
}

void StatusNotifierHostWatch::answered(bool registered) {
    if (present_ || !registered)
        return;
    present_ = true;
    Q_EMIT appeared();
}

TrayStatusBar::TrayStatusBar(Icons icons, const QDBusConnection& bus) {
    if (icons == Icons::whenStatusNotifierHostAppears)
        host_ = std::make_unique<StatusNotifierHostWatch>(bus);
}

TrayStatusBar::~TrayStatusBar() = default;

bool TrayStatusBar::waitingForTray() const {
    return host_ && !host_->present();
}

void TrayStatusBar::onTrayAppeared(std::function<void()> appeared) {
    if (host_)
        QObject::connect(host_.get(), &StatusNotifierHostWatch::appeared, host_.get(),
                         std::move(appeared));
}

std::unique_ptr<StatusItem> TrayStatusBar::makeStatusItem(double /*length*/) {
    // The tray sizes its icons itself; the item's length has no counterpart there.
    if (!waitingForTray())
        return std::make_unique<TrayStatusItem>();
    auto item = std::make_unique<TrayStatusItem>(TrayStatusItem::Icon::later);
    auto* made = item.get();
    // Gone with the item's button when the item goes first.
    QObject::connect(
        host_.get(), &StatusNotifierHostWatch::appeared,
        static_cast<TrayStatusButton*>(item->button()), [made] { made->makeIcon(); },
        Qt::SingleShotConnection);
    return item;
}

}  // namespace sentrel
