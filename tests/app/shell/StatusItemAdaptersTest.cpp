// The tray's status item: the icon image at each opacity, the tooltip that carries the
// accessibility texts, the clicks, the menu, and the case without a tray.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>

#include "app/shell/StatusIconImage.hpp"
#include "app/shell/TrayStatusBar.hpp"

namespace sentrel {
namespace {

// The paused icon (opacity 0.3) on a light panel: its dark outline stays readable, while the
// light fill carries the dimming. Composited over a light grey, as a light panel shows it.
TEST(StatusImageOnPanelsTest, ThePausedIconKeepsItsOutlineOnALightPanel) {
    const TemplateColors colors{QColor(0xF2, 0xF2, 0xF2), QColor(0, 0, 0, 190)};
    auto darkestOnLightPanel = [&colors](qreal opacity) {
        const QImage icon = statusImage(QStringLiteral("mirel.menubar"), 22, 1, colors, opacity);
        QImage panel(icon.size(), QImage::Format_ARGB32);
        panel.fill(QColor(0xEE, 0xEE, 0xEE));
        QPainter painter(&panel);
        painter.drawImage(0, 0, icon);
        painter.end();
        int darkest = 255;
        for (int y = 0; y < panel.height(); ++y)
            for (int x = 0; x < panel.width(); ++x)
                darkest = std::min(darkest, qGray(panel.pixel(x, y)));
        return darkest;
    };
    EXPECT_LT(darkestOnLightPanel(0.3), 110);
    // Dimmed still reads as dimmed: the fill, not the outline, shows the state.
    const QImage paused = statusImage(QStringLiteral("mirel.menubar"), 22, 1, colors, 0.3);
    const QImage active = statusImage(QStringLiteral("mirel.menubar"), 22, 1, colors, 1.0);
    int pausedLight = 0;
    int activeLight = 0;
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 22; ++x) {
            pausedLight =
                std::max(pausedLight, qGray(paused.pixel(x, y)) * qAlpha(paused.pixel(x, y)));
            activeLight =
                std::max(activeLight, qGray(active.pixel(x, y)) * qAlpha(active.pixel(x, y)));
        }
    }
    EXPECT_LT(pausedLight, activeLight / 2);
}

int maxAlpha(const QImage& image) {
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, qAlpha(image.pixel(x, y)));
    return best;
}

// How strong the icon's light fill is: the brightest premultiplied grey. With a dark halo under
// the fill, the fill carries the icon's opacity (the halo keeps most of its strength).
int fillStrength(const QImage& image) {
    const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int best = 0;
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x)
            best = std::max(best, qGray(line[x]));
    }
    return best;
}

TEST(StatusIconImageTest, TheMascotIsDrawnAtTheAskedOpacity) {
    EXPECT_TRUE(hasStatusImage(QStringLiteral("mirel.menubar")));
    EXPECT_TRUE(statusImage(QStringLiteral("mirel.header"), 22, 1, Qt::black, 1).isNull());

    const QImage full = statusImage(QStringLiteral("mirel.menubar"), 22, 1, Qt::black, 1.0);
    ASSERT_EQ(full.size(), QSize(22, 22));
    EXPECT_EQ(maxAlpha(full), 255);
    EXPECT_EQ(qAlpha(full.pixel(0, 0)), 0);  // a head, not a filled square
    for (double opacity : {0.2, 0.3, 0.5, 0.65, 0.95}) {
        SCOPED_TRACE(opacity);
        const QImage image =
            statusImage(QStringLiteral("mirel.menubar"), 22, 1, Qt::black, opacity);
        EXPECT_NEAR(maxAlpha(image), 255 * opacity, 1.5);
    }
    // For review: the icon at the pulse's extremes and the paused and dipped states.
    QImage sheet(22 * 5, 22, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xdd, 0xdd, 0xdd));
    QPainter painter(&sheet);
    int x = 0;
    for (double opacity : {1.0, 0.5, 0.65, 0.3, 0.2}) {
        painter.drawImage(x, 0,
                          statusImage(QStringLiteral("mirel.menubar"), 22, 1, Qt::black, opacity));
        x += 22;
    }
    painter.end();
    sheet.save(QStringLiteral("status-icon-opacities.png"));
}

// Luminance, 0 to 255.
double luminance(const QColor& c) {
    return 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
}

// The largest luminance difference between the icon laid on a panel and the bare panel.
double contrastOn(const QImage& icon, const QColor& panel) {
    QImage composed(icon.size(), QImage::Format_RGB32);
    composed.fill(panel);
    QPainter painter(&composed);
    painter.drawImage(0, 0, icon);
    painter.end();
    double best = 0;
    for (int y = 0; y < composed.height(); ++y)
        for (int x = 0; x < composed.width(); ++x)
            best =
                std::max(best, std::abs(luminance(composed.pixelColor(x, y)) - luminance(panel)));
    return best;
}

// The panel's colour is not known to the icon: it stays readable on GNOME's black top bar and
// on a light panel alike, and trays that show icons by name get the symbolic theme icon of its
// opacity, which they recolour themselves.
TEST(TrayStatusItemTest, TheIconIsReadableOnDarkAndLightPanelsAndNamesItsSymbolicIcon) {
    TrayStatusBar bar;
    auto item = bar.makeStatusItem(30);
    auto* tray = static_cast<TrayStatusItem*>(item.get());
    auto* button = static_cast<TrayStatusButton*>(item->button());
    ASSERT_TRUE(button->setImage("mirel.menubar", 22, true));
    for (const QColor panel :
         {QColor(0x00, 0x00, 0x00), QColor(0x24, 0x24, 0x24), QColor(0x3c, 0x3c, 0x3c),
          QColor(0xf6, 0xf5, 0xf4), QColor(0xd6, 0xd6, 0xd6)}) {
        SCOPED_TRACE(panel.name().toStdString());
        button->setAlphaValue(1.0);
        EXPECT_GT(contrastOn(button->currentImage(), panel), 140);
        // Dimmed while paused, but still there.
        button->setAlphaValue(0.3);
        EXPECT_GT(contrastOn(button->currentImage(), panel), 40);
    }

    struct Case {
        double opacity;
        const char* name;
    };
    const Case cases[] = {
        {1.0, "com.tallowmere.sentrel-symbolic"},     {0.65, "com.tallowmere.sentrel-65-symbolic"},
        {0.3, "com.tallowmere.sentrel-30-symbolic"},  {0.2, "com.tallowmere.sentrel-20-symbolic"},
        {0.95, "com.tallowmere.sentrel-95-symbolic"}, {0.5, "com.tallowmere.sentrel-50-symbolic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        button->setAlphaValue(c.opacity);
        EXPECT_EQ(tray->trayIcon()->icon().name().toStdString(), c.name);
        EXPECT_EQ(statusIconThemeName(c.opacity).toStdString(), c.name);
        // The icon is drawn by the application too, for trays that take images.
        const QPixmap pixmap = tray->trayIcon()->icon().pixmap(QSize(22, 22));
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_NEAR(fillStrength(pixmap.toImage()), 0xF2 * c.opacity, 3);
    }
    // Values between the steps take the nearest one.
    EXPECT_EQ(statusIconThemeName(0.649), QStringLiteral("com.tallowmere.sentrel-65-symbolic"));
    EXPECT_EQ(statusIconThemeName(0.999), QStringLiteral("com.tallowmere.sentrel-symbolic"));

    // For review: the icon on a dark and a light panel, at full, pulse-low, paused and dip.
    QImage sheet(22 * 4, 44, QImage::Format_RGB32);
    sheet.fill(QColor(0x24, 0x24, 0x24));
    QPainter painter(&sheet);
    painter.fillRect(0, 22, sheet.width(), 22, QColor(0xf6, 0xf5, 0xf4));
    int x = 0;
    for (double opacity : {1.0, 0.5, 0.3, 0.2}) {
        button->setAlphaValue(opacity);
        painter.drawImage(x, 0, button->currentImage());
        painter.drawImage(x, 22, button->currentImage());
        x += 22;
    }
    painter.end();
    sheet.save(QStringLiteral("status-icon-panels.png"));
}

// At login the tray often starts after Sentrel: the icon is made and shown anyway, so that it
// docks when a tray appears (tested on a real X server in the end-to-end tests).
TEST(TrayStatusItemTest, WithoutATrayTheIconIsMadeAndShownToDockLater) {
    ASSERT_FALSE(TrayStatusBar::trayAvailable());  // the offscreen platform has none
    TrayStatusBar bar;
    auto item = bar.makeStatusItem(30);
    auto* tray = static_cast<TrayStatusItem*>(item.get());
    ASSERT_NE(item->button(), nullptr);
    EXPECT_TRUE(item->button()->setImage("mirel.menubar", 22, true));
    EXPECT_TRUE(tray->trayIcon()->isVisible());
    EXPECT_FALSE(tray->trayIcon()->icon().isNull());
}

TEST(TrayStatusItemTest, TheButtonDrawsItsOpacityAndCarriesItsTextsInTheTooltip) {
    TrayStatusBar bar;
    auto item = bar.makeStatusItem(30);
    auto* tray = static_cast<TrayStatusItem*>(item.get());
    auto* button = static_cast<TrayStatusButton*>(item->button());
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->setImage("mirel.missing", 22, true));
    EXPECT_TRUE(button->currentImage().isNull());
    EXPECT_TRUE(button->setImage("mirel.menubar", 22, true));

    button->setAlphaValue(0.3);
    EXPECT_DOUBLE_EQ(button->alphaValue(), 0.3);
    EXPECT_NEAR(fillStrength(button->currentImage()), 0xF2 * 0.3, 3);
    EXPECT_FALSE(tray->trayIcon()->icon().isNull());

    button->setAccessibilityLabel("Sentrel");
    EXPECT_EQ(tray->trayIcon()->toolTip(), QStringLiteral("Sentrel"));
    button->setAccessibilityValue("Monitoring paused");
    EXPECT_EQ(tray->trayIcon()->toolTip(), QStringLiteral("Sentrel\nMonitoring paused"));
}

TEST(TrayStatusItemTest, TrayClicksBecomeMouseUpsAndAnAttachedMenuOpensInstead) {
    TrayStatusBar bar;
    auto item = bar.makeStatusItem(30);
    auto* tray = static_cast<TrayStatusItem*>(item.get());
    auto* button = item->button();
    std::vector<StatusButtonEvent> events;
    button->setAction([&](StatusButtonEvent e) { events.push_back(e); });

    Q_EMIT tray->trayIcon()->activated(QSystemTrayIcon::Trigger);
    Q_EMIT tray->trayIcon()->activated(QSystemTrayIcon::Context);
    Q_EMIT tray->trayIcon()->activated(QSystemTrayIcon::MiddleClick);
    button->performClick();
    EXPECT_EQ(events, (std::vector<StatusButtonEvent>{StatusButtonEvent::leftMouseUp,
                                                      StatusButtonEvent::rightMouseUp,
                                                      StatusButtonEvent::none}));

    int checks = 0;
    item->setMenu(std::vector<StatusMenuItem>{{"Preferences…", ",", [] {}},
                                              {"Check for Updates…", "", [&] { ++checks; }},
                                              StatusMenuItem::separator(),
                                              {"Quit Sentrel", "q", [] {}}});
    button->performClick();
    EXPECT_EQ(events.size(), 3u);  // the menu opened instead of the action
    QMenu* menu = tray->openMenu();
    ASSERT_NE(menu, nullptr);
    // Detaching leaves the open menu working.
    item->setMenu(std::nullopt);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Preferences…"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(actions[1]->shortcut().isEmpty());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Quit Sentrel"));
    EXPECT_EQ(actions[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    actions[1]->trigger();
    EXPECT_EQ(checks, 1);
    menu->close();
}

}  // namespace
}  // namespace sentrel
