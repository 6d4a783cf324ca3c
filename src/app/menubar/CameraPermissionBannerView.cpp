#include "app/menubar/CameraPermissionBannerView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/design/GlassCard.hpp"
#include "app/design/GlassIconBadge.hpp"
#include "app/design/Palette.hpp"
#include "app/design/Typography.hpp"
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
    // Both texts wrap rather than push the button out of the card.
    title_->setWordWrap(true);
    message_->setWordWrap(true);
    openSettings_ = new PlainTextButton(
        tr("Open Settings"), systemFont(kButtonSize, QFont::DemiBold), Palette::warning());
    connect(openSettings_, &QAbstractButton::clicked, this,
            [this] { openCameraPrivacySettings(); });

    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    row->addWidget(textStack(title_, message_, kTextSpacing), 1, Qt::AlignVCenter);
    row->addSpacerItem(flexibleSpace(kMinimumSpacer, kSpacing));
    row->addWidget(openSettings_, 0, Qt::AlignVCenter);

    auto* card = new GlassCard(kCornerRadius, EdgeInsets{14, 16, 14, 16}, row);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

void CameraPermissionBannerView::openCameraPrivacySettings() {
    if (const auto link = privacySettings_.cameraPrivacyLink())
        privacySettings_.open(*link);
}

}  // namespace sentrel
