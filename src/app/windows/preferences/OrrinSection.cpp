/*
 * Builds and runs the face, screenshot and webhook preferences page. The constructor sets up a
 * page lifetime and a deferred redraw, then gives the model its services as callbacks onto
 * ActionEngine and DesktopOpener. It also subscribes to the settings, camera, face profile and
 * model, so that any change asks for a redraw. After that it builds the rows, connects each
 * control to a model call and renders once. Controls never update themselves: they write through
 * the model, and render() reads one model state and sets every widget's visibility, text and
 * switch state from it. The destructor drops the subscriptions before the lifetime.
 */
#include "app/windows/preferences/OrrinSection.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/design/GlassCard.hpp"
#include "app/design/GlassToggleStyle.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/design/Typography.hpp"
#include "app/menubar/CameraPermissionBannerView.hpp"
#include "app/menubar/PopoverWidgets.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/windows/preferences/PreferencesText.hpp"
#include "app/windows/preferences/PreferencesView.hpp"
#include "core/actions/ActionEngine.hpp"
#include "core/ports/DesktopOpener.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {
namespace {

using Model = OrrinSectionModel;

// The least width, in points, a wrapping title or subtitle label may ask for in makeRow.
constexpr int kWrappingTextMinimum = 60;

// A bordered button as small as its text and the glass controls' padding: the page's rows are
// narrow.
QPushButton* makeButton(std::string_view title, int size) {
    auto* button = new QPushButton(coreText(title));
    button->setFont(systemFont(size));
    // Keeps the button from becoming the default one that Return presses, so Return in the address
    // field clicks nothing.
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The page's colours: Palette.success (switches, checkmarks, progress), Palette.textSecondary
// (the progress text), Palette.surface and Palette.glassStroke (the address field).

// A caption in the platform's red; the text is shown as it is, never as markup.
QLabel* makeErrorText() {
    auto* label = makeText(QString(), kCaptionTextSize, QFont::Normal, systemRed());
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// An absent text hides the label but keeps its old text; a present one shows the label and
// replaces the text.
void showError(QLabel& label, const std::optional<std::string>& text) {
    label.setVisible(text.has_value());
    if (text)
        label.setText(coreText(*text));
}

// The same as makePrefSwitch, but in the success colour instead of the accent colour.
ToggleSwitch* makeSwitch(std::string_view label) {
    auto* toggle = new ToggleSwitch(coreText(label));
    toggle->setLabelHidden(true);
    GlassToggleStyle{Palette::success()}.apply(*toggle);
    return toggle;
}

// The window's detail pane leaves a row about 240 points: wider controls go on a line of their
// own under the row's texts, at the trailing edge, above the row's hairline.
void placeUnderTexts(PrefRow& prefRow, QWidget* control) {
    // PrefRow builds its outer layout as a QVBoxLayout: the texts row, an optional line for a wide
    // control, then the hairline. With any other layout the control is left unplaced.
    auto* column = qobject_cast<QVBoxLayout*>(prefRow.layout());
    if (!column)
        return;
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    // The bottom margin matches the row's padding, so the control keeps the same gap above the
    // hairline that the texts row has.
    layout->setContentsMargins(0, 0, 0, PrefRow::kVerticalPadding);
    layout->addStretch(1);
    layout->addWidget(control);
    // Index 1 sits just after the texts row and before the hairline (or before PrefRow's own
    // wide-control line, if there is one).
    column->insertWidget(1, line);
}

// Titles wrap like subtitles, so a long one never widens the page.
PrefRow* makeRow(std::string_view title, std::string_view subtitle, QWidget* trailing) {
    auto* prefRow = new PrefRow(coreText(title), coreText(subtitle), trailing);
    prefRow->titleLabel().setWordWrap(true);
    // A wrapping label still asks for its whole text's width unless told otherwise.
    prefRow->titleLabel().setMinimumWidth(kWrappingTextMinimum);
    // PrefRow makes a subtitle label only when it is given a subtitle.
    if (auto* subtitleLabel = prefRow->subtitleLabel())
        subtitleLabel->setMinimumWidth(kWrappingTextMinimum);
    return prefRow;
}

// Lays the items out left to right with no margins and the given spacing, each one vertically
// centred, and returns the holder widget.
QWidget* row(std::initializer_list<QWidget*> items, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* item : items)
        layout->addWidget(item, 0, Qt::AlignVCenter);
    return box;
}

}  // namespace

OrrinSection::OrrinSection(PreferencesEnvironment& environment, QWidget* parent) : QWidget(parent) {
    // The lifetime has to exist first, because the redraw is built on it.
    lifetime_ = std::make_unique<PageLifetime>(environment.main);
    // Each redraw request ends in a full render() of the model's current state.
    redraw_ = std::make_unique<PageRedraw>(*lifetime_, [this] { render(); });
    // The lambdas below capture the engine and the opener, not the environment, so both must
    // outlive the model that calls them.
    ActionEngine& actions = environment.actions;
    DesktopOpener& opener = environment.opener;
    model_ = std::make_unique<OrrinSectionModel>(OrrinSectionServices{
        environment.settings, environment.camera, environment.faceProfile, environment.privacy,
        environment.main, [&actions] { return actions.screenshotsDirectory(); },
        [&actions](const std::string& url, const std::string& mode) {
            actions.sendWebhook(url, mode);
        },
        [&opener](const std::string& folder) { static_cast<void>(opener.openFolder(folder)); },
        [&actions](const std::string& url,
                   std::function<void(std::optional<std::string> transportError)> done) {
            // The done callback gets a transport error, or nullopt when sending worked.
            return actions.sendTestWebhook(url, std::move(done));
        }});
    // Each of the four sources, the model included, asks the redraw for a pass instead of
    // rendering inside its own notification.
    for (ObservableObject* source : std::initializer_list<ObservableObject*>{
             &environment.settings, &environment.camera, &environment.faceProfile, model_.get()}) {
        // The subscriptions live in changes_, which the destructor clears first.
        changes_.push_back(source->objectWillChange.connect([this] { redraw_->request(); }));
    }

    // Camera problems that matter for enrolling.
    banner_ = new CameraPermissionBannerView(environment.cameraPrivacy);
    // Both error captions sit at the top of the card, above the face row.
    detectionError_ = makeErrorText();
    enrollmentError_ = makeErrorText();

    // The build steps fill the member pointers that the card below, connectControls and render()
    // use, so they have to run first.
    buildFaceRow();

    QWidget* screenshotRow = buildScreenshotRows();

    QWidget* webhookRow = buildWebhookRow();

    auto* card = prefColumn();
    card->addWidget(detectionError_);
    card->addWidget(enrollmentError_);
    card->addWidget(faceRow_);
    card->addWidget(screenshotRow);
    card->addWidget(screenRow_);
    card->addWidget(webhookRow);
    auto* column = prefColumn();
    setLayout(column);
    // The banner is a card of its own above the page's card: inside it, the card's padding
    // would leave its title too little width for one line.
    bannerGap_ = new QWidget;
    // render() hides this gap together with the banner, so a hidden banner leaves no empty space
    // above the card.
    bannerGap_->setFixedHeight(kPrefGap);
    column->addWidget(banner_);
    column->addWidget(bannerGap_);
    column->addWidget(makePrefCard(card));

    // The connections come first, then the first render gives every control its state before the
    // page is shown.
    connectControls();
    render();
}

// The face control: one of three, by precedence.
void OrrinSection::buildFaceRow() {
    // All three face controls sit in one trailing column, and render() shows only the one that
    // matches faceControl.
    progress_ = new QProgressBar;
    // The range is in enrollment frames; render() clamps the value to it.
    progress_->setRange(0, Model::kEnrollmentFrames);
    progress_->setTextVisible(false);
    // A height of 6 with a corner radius of 3 gives both the groove and the chunk fully round
    // ends.
    progress_->setFixedSize(kProgressWidth, 6);
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(Palette::glassStroke().name(QColor::HexArgb), Palette::success().name()));
    auto* lookAtCamera = makeText(coreText(Model::kLookAtCamera), kSmallTextSize, QFont::Normal,
                                  Palette::textSecondary());
    cancel_ = makeButton(Model::kCancel, kSmallTextSize);
    enrolling_ = row({progress_, lookAtCamera, cancel_}, kFaceSpacing);

    faceCheck_ = new SymbolImage(outsideText(Model::kCheckmarkSymbol), 13, QFont::Normal,
                                 Palette::success());
    faceSwitch_ = makeSwitch(Model::kFaceTitle);
    reEnroll_ = makeButton(Model::kReEnroll, kSmallTextSize);
    clear_ = makeButton(Model::kClear, kSmallTextSize);
    enrolled_ = row({faceCheck_, faceSwitch_, reEnroll_, clear_}, kFaceSpacing);

    enroll_ = makeButton(Model::kEnrollMyFace, kEnrollTextSize);
    profileError_ = makeErrorText();
    // The profile error is added without alignment, so it takes the column's full width, wraps,
    // and lines up at the trailing edge.
    profileError_->setAlignment(Qt::AlignRight);

    auto* faceTrailing = new QWidget;
    auto* faceColumn = new QVBoxLayout(faceTrailing);
    faceColumn->setContentsMargins(0, 0, 0, 0);
    faceColumn->setSpacing(4);
    faceColumn->addWidget(enrolling_, 0, Qt::AlignRight);
    faceColumn->addWidget(enrolled_, 0, Qt::AlignRight);
    faceColumn->addWidget(enroll_, 0, Qt::AlignRight);
    faceColumn->addWidget(profileError_);
    // No trailing control is passed, so PrefRow puts nothing beside the texts; placeUnderTexts
    // then adds the face column under them.
    faceRow_ = makeRow(Model::kFaceTitle, Model::kFaceNotEnrolledSubtitle, nullptr);
    placeUnderTexts(*faceRow_, faceTrailing);
}

// Screenshots, and the screen-capture access they need. Returns the screenshot row.
QWidget* OrrinSection::buildScreenshotRows() {
    screenshotSwitch_ = makeSwitch(Model::kScreenshotTitle);
    view_ = makeButton(Model::kView, kSmallTextSize);
    // The switch and View go in as one trailing widget; PrefRow moves it under the texts if it is
    // wider than kWideControl.
    auto* screenshotRow = makeRow(Model::kScreenshotTitle, Model::kScreenshotSubtitle,
                                  row({screenshotSwitch_, view_}, kScreenshotSpacing));

    screenCheck_ = new SymbolImage(outsideText(Model::kCheckmarkSymbol), 13, QFont::Normal,
                                   Palette::success());
    grantAccess_ = makeButton(Model::kGrantAccess, kSmallTextSize);
    screenRow_ = makeRow(Model::kScreenRecordingTitle, Model::kRequiredForScreenshots,
                         row({screenCheck_, grantAccess_}, 0));
    return screenshotRow;
}

// The webhook.
QWidget* OrrinSection::buildWebhookRow() {
    webhookSwitch_ = makeSwitch(Model::kWebhookSwitchLabel);
    webhookField_ = new QLineEdit;
    webhookField_->setPlaceholderText(coreText(Model::kWebhookPlaceholder));
    webhookField_->setAccessibleName(coreText(Model::kWebhookTitle));
    webhookField_->setFont(systemFont(kSmallTextSize));
    webhookField_->setFixedWidth(kFieldWidth);
    webhookField_->setFrame(false);
    webhookField_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: %3px;"
                       " padding: %4px; color: %5; }")
            .arg(Palette::surface().name(), Palette::glassStroke().name(QColor::HexArgb))
            .arg(kFieldRadius)
            .arg(kFieldPadding - 1)
            .arg(Palette::textPrimary().name()));
    test_ = makeButton(Model::kTest, kSmallTextSize);
    webhookFieldRow_ = row({webhookField_, test_}, kWebhookSpacing);
    // The switch sits beside the texts, and the field with Test goes on its own line beneath them.
    auto* webhookRow = makeRow(Model::kWebhookTitle, Model::kWebhookSubtitle, webhookSwitch_);
    placeUnderTexts(*webhookRow, webhookFieldRow_);
    // Under the field: why the address is not used, and what became of the last test.
    webhookProblem_ = makeErrorText();
    webhookTestStatus_ =
        makeText(QString(), kCaptionTextSize, QFont::Normal, Palette::textSecondary());
    webhookTestStatus_->setTextFormat(Qt::PlainText);
    webhookTestStatus_->setWordWrap(true);
    webhookNotes_ = new QWidget;
    auto* notes = new QVBoxLayout(webhookNotes_);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->addWidget(webhookProblem_);
    notes->addWidget(webhookTestStatus_);
    // Index 2 comes after the texts row and the field line placed at 1, so the notes sit under the
    // field and above the hairline.
    if (auto* column = qobject_cast<QVBoxLayout*>(webhookRow->layout()))
        column->insertWidget(2, webhookNotes_);
    return webhookRow;
}

// Controls write the shared objects; what they show comes back through render().
void OrrinSection::connectControls() {
    // The lambdas hold the model by reference, and each connection uses this page as its context,
    // so Qt drops them along with the page.
    OrrinSectionModel& model = *model_;
    connect(enroll_, &QPushButton::clicked, this, [&model] { model.startEnrollment(); });
    connect(reEnroll_, &QPushButton::clicked, this, [&model] { model.startEnrollment(); });
    connect(cancel_, &QPushButton::clicked, this, [&model] { model.cancelEnrollment(); });
    connect(clear_, &QPushButton::clicked, this, [&model] { model.clearFaceProfile(); });
    // clicked carries the new checked state and fires only on user clicks, not on setChecked, so
    // render() setting the switch never writes back to the model.
    connect(faceSwitch_, &QAbstractButton::clicked, this,
            [&model](bool on) { model.setFaceRecognitionEnabled(on); });
    connect(screenshotSwitch_, &QAbstractButton::clicked, this,
            [&model](bool on) { model.setScreenshotOnDeparture(on); });
    connect(view_, &QPushButton::clicked, this, [&model] { model.openScreenshotsFolder(); });
    connect(grantAccess_, &QPushButton::clicked, this,
            [&model] { model.requestScreenRecordingAccess(); });
    connect(webhookSwitch_, &QAbstractButton::clicked, this,
            [&model](bool on) { model.setWebhookEnabled(on); });
    // textEdited fires only for user edits, not for setText, so render() refilling the field never
    // writes back.
    connect(webhookField_, &QLineEdit::textEdited, this,
            [&model](const QString& text) { model.setWebhookURL(text.toStdString()); });
    // Enabled while ActionEngine::isValidWebhookURL accepts the trimmed address; it sends the
    // notice through ActionEngine::sendTestWebhook, whose outcome the page shows.
    connect(test_, &QPushButton::clicked, this, [&model] { model.sendTestWebhook(); });
}

OrrinSection::~OrrinSection() {
    // Nothing the page started may reach it from here on.
    changes_.clear();
    // This ends the lifetime before the redraw and the model, which member destruction would
    // otherwise destroy first.
    lifetime_.reset();
}

void OrrinSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->refreshScreenPermission();
}

// Called from the constructor and from every redraw, and it sets every control from one state
// snapshot.
void OrrinSection::render() {
    const auto state = model_->state();
    banner_->setVisible(state.cameraPermissionBanner);
    bannerGap_->setVisible(state.cameraPermissionBanner);
    // While access is denied the banner says so; the same sentence again under it adds nothing.
    showError(*detectionError_, state.cameraPermissionBanner ? std::nullopt : state.detectionError);
    // A new enrollment replaces the last one's failure: it shows again only if this one fails.
    showError(*enrollmentError_, state.faceControl == Model::FaceControl::enrolling
                                     ? std::nullopt
                                     : state.enrollmentError);

    if (auto* subtitle = faceRow_->subtitleLabel())
        subtitle->setText(coreText(state.faceSubtitle));
    enrolling_->setVisible(state.faceControl == Model::FaceControl::enrolling);
    enrolled_->setVisible(state.faceControl == Model::FaceControl::enrolled);
    enroll_->setVisible(state.faceControl == Model::FaceControl::notEnrolled);
    // A value above the frame count shows as a full bar, and a negative one as an empty bar.
    progress_->setValue(std::clamp(state.enrollmentProgress, 0, Model::kEnrollmentFrames));
    showSwitchState(*faceSwitch_, state.faceRecognitionEnabled);
    showError(*profileError_, state.profileError);

    showSwitchState(*screenshotSwitch_, state.screenshotOnDeparture);
    if (auto* subtitle = screenRow_->subtitleLabel())
        subtitle->setText(coreText(state.screenRecordingSubtitle));
    screenCheck_->setVisible(state.hasScreenPermission);
    grantAccess_->setVisible(!state.hasScreenPermission);

    showSwitchState(*webhookSwitch_, state.webhookEnabled);
    webhookFieldRow_->setVisible(state.webhookEnabled);
    // The parent is the line placeUnderTexts made; hiding it too removes that line's bottom margin
    // from the row.
    webhookFieldRow_->parentWidget()->setVisible(state.webhookEnabled);
    const QString url = QString::fromStdString(state.webhookURL);
    // setText moves the cursor and resets the undo history, so the field is only replaced when the
    // stored address differs from what it shows.
    if (webhookField_->text() != url)
        webhookField_->setText(url);
    test_->setEnabled(state.testEnabled);
    // The problem and the test outcome show only while the webhook is on.
    webhookNotes_->setVisible(state.webhookEnabled);
    showError(*webhookProblem_, state.webhookProblem);
    // An empty status hides the line, so it takes no room.
    webhookTestStatus_->setVisible(!state.webhookTestStatus.empty());
    webhookTestStatus_->setText(coreText(state.webhookTestStatus));
}

}  // namespace sentrel
