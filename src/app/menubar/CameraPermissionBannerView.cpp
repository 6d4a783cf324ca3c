/*
 * Builds the camera-access warning card: a badge beside a column holding the title, the wrapping
 * message and an "Open Settings" button, with a CameraAccessHelp panel hidden under that row until
 * the button is pressed. A press first reveals the help, then asks the injected
 * CameraPrivacySettings for a link and opens it only when one exists. The settings object is held
 * by reference, so it must outlive the banner.
 */
#include "app/menubar/CameraPermissionBannerView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/design/GlassCard.hpp"
#include "app/design/GlassIconBadge.hpp"
#include "app/design/Palette.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/CameraAccessHelp.hpp"
#include "app/menubar/CameraPrivacySettings.hpp"
#include "app/menubar/PopoverWidgets.hpp"

namespace sentrel {

CameraPermissionBannerView::CameraPermissionBannerView(CameraPrivacySettings& privacySettings,
                                                       QWidget* parent)
    : QWidget(parent), privacySettings_(privacySettings) {
    badge_ = new GlassIconBadge(QStringLiteral("exclamationmark.triangle.fill"), kBadgeSize,
                                kBadgeIconSize, Palette::warning(), false);
    title_ =
        makeText(tr("Camera access denied"), kTitleSize, QFont::DemiBold, Palette::textPrimary());
    message_ = makeText(tr("Sentrel needs camera access to detect your presence."), kMessageSize,
                        QFont::Normal, Palette::textSecondary());
    // The title is one line; the message wraps under it.
    message_->setWordWrap(true);
    openSettings_ = new PlainTextButton(
        tr("Open Settings"), systemFont(kButtonSize, QFont::DemiBold), Palette::warning());
    // Never a dead button: it shows what to do (the video group), and opens the desktop's
    // camera privacy page too where the desktop has one.
    connect(openSettings_, &QAbstractButton::clicked, this, [this] {
        // The help is shown before the link is tried, so it appears whether or not a settings page
        // opens.
        help_->show();
        openCameraPrivacySettings();
    });
    // Created after the connection is made. The lambda reads help_ only when clicked, and by then
    // it is set.
    help_ = new CameraAccessHelp;
    help_->hide();

    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kTextSpacing);
    texts->addWidget(title_);
    texts->addWidget(message_);
    // Adds half of kSpacing (6 points) above the button, on top of the column's 2-point spacing.
    texts->addSpacing(kSpacing / 2);
    texts->addWidget(openSettings_, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);

    auto* content = new QVBoxLayout;
    content->setSpacing(kSpacing);
    content->addLayout(row);
    content->addWidget(help_);
    // help_ sits inside the card under the row, so revealing it makes the card taller.
    auto* card = new GlassCard(kCornerRadius, EdgeInsets{14, 16, 14, 16}, content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

void CameraPermissionBannerView::openCameraPrivacySettings() {
    // When no link comes back, nothing is started. open() reports no outcome either way.
    if (const auto link = privacySettings_.cameraPrivacyLink())
        privacySettings_.open(*link);
}

}  // namespace sentrel
