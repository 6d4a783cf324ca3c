// The per-app rules editor and its picker: what they show, what they write, and a picker that
// closes after its page is gone.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/windows/PreferencesViewWorld.hpp"
#include "app/windows/preferences/AppPickerDialog.hpp"
#include "app/windows/preferences/AppRuleRow.hpp"
#include "app/windows/preferences/AppRulesView.hpp"
#include "app/windows/preferences/ApplicationIcon.hpp"
#include "app/windows/preferences/SymbolButton.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {
namespace {

// Each test gets a fresh catalog of four applications, one real icon image on disk and a view
// parented to a top-level window, so destroying the window in TearDown also destroys the view
// unless a test already deleted it.
class AppRulesViewTest : public ::testing::Test {
protected:
    // The 32x32 filled PNG gives one catalog entry an absolute-path icon that really loads.
    // Spotify names a theme icon no theme provides, Firefox ESR is added without an icon argument,
    // and the entry named "<b>x</b>" checks that names are never read as markup.
    void SetUp() override {
        ASSERT_TRUE(icons.isValid());
        iconFile = icons.filePath(QStringLiteral("rhythmbox.png"));
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(QColor(0xe0, 0x60, 0x20));
        ASSERT_TRUE(image.save(iconFile));
        // From the tests below, the first argument is the identifier stored in the rules, the
        // second is the entry the picker selects by, and the third is the shown name.
        world.catalog.add("com.spotify.client", "spotify", "Spotify", "no-such-theme-icon");
        world.catalog.add("com.apple.Music", "org.gnome.Rhythmbox3", "Rhythmbox",
                          iconFile.toStdString());
        world.catalog.add("firefox-esr", "firefox-esr", "Firefox ESR");
        world.catalog.add("org.example.markup", "markup", "<b>x</b>");
        // The catalog is filled before the view is built, and pump() lets queued updates land
        // before any test reads the view.
        window = std::make_unique<QWidget>();
        view = new AppRulesView(AppRulesEnvironment{world.settings(), world.catalog}, window.get());
        // View and window share one size, so the saved screenshots have the same dimensions.
        window->resize(446, 400);
        view->resize(446, 400);
        window->show();
        world.pump();
    }
    void TearDown() override { window.reset(); }

    std::string stored() {
        const auto value = world.engine.defaults.object("appRules");
        if (!value)
            return "<none>";
        // std::get throws if the value was stored as another type, and that fails the test rather
        // than returning text.
        const auto& bytes = std::get<Bytes>(*value);
        return std::string(bytes.begin(), bytes.end());
    }
    // Picks `entry` in a freshly opened picker and presses "Add Rule".
    void add(const std::string& entry) {
        view->addAppRule();
        AppPickerDialog* picker = view->picker();
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(picker->select(entry));
        QTest::mouseClick(&picker->addButton(), Qt::LeftButton);
        world.pump();
    }
    // at() throws on an index past the end instead of reading past the rows.
    AppRuleRow& row(std::size_t index) { return *view->rows().at(index); }

    test::PreferencesViewWorld world;
    QTemporaryDir icons;
    QString iconFile;
    std::unique_ptr<QWidget> window;
    AppRulesView* view = nullptr;
};

TEST_F(AppRulesViewTest, AddingChangingAndRemovingARuleGoStraightToTheStore) {
    EXPECT_FALSE(view->emptyState().isHidden());
    EXPECT_TRUE(view->ruleList().isHidden());
    // Only whether the screenshot could be saved is checked; the image goes to the working
    // directory for inspection.
    EXPECT_TRUE(view->grab().save(QStringLiteral("preferences-rules-empty.png")));

    add("spotify");
    EXPECT_EQ(view->picker(), nullptr);  // closed and gone
    // A newly added rule starts as "Disabled", the last of the four modes listed below.
    EXPECT_EQ(stored(), R"({"com.spotify.client":"Disabled"})");
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_TRUE(view->emptyState().isHidden());
    EXPECT_EQ(row(0).nameLabel().text(), QStringLiteral("Spotify"));
    EXPECT_EQ(row(0).modePicker().currentText(), QStringLiteral("Disabled"));
    QStringList modes;
    for (int i = 0; i < row(0).modePicker().count(); ++i)
        modes << row(0).modePicker().itemText(i);
    EXPECT_EQ(modes, (QStringList{QStringLiteral("Watch Mode"), QStringLiteral("Shield Mode"),
                                  QStringLiteral("Both"), QStringLiteral("Disabled")}));

    // Adding it again changes nothing and publishes nothing.
    int publishes = 0;
    // dropFirst skips the first value delivered, so only later publishes add to the count.
    auto counting = world.settings().appRules.publisher().dropFirst().sink(
        [&](const AppRules&) { ++publishes; });
    add("spotify");
    EXPECT_EQ(publishes, 0);

    // The picker entry "org.gnome.Rhythmbox3" belongs to identifier "com.apple.Music", which sorts
    // before "com.spotify.client", so the new rule becomes row 0 and Spotify moves to row 1.
    add("org.gnome.Rhythmbox3");
    ASSERT_EQ(view->rows().size(), 2u);
    EXPECT_EQ(row(0).bundleID(), "com.apple.Music");  // sorted by identifier
    EXPECT_EQ(row(1).bundleID(), "com.spotify.client");
    EXPECT_TRUE(view->grab().save(QStringLiteral("preferences-rules-two.png")));

    QComboBox& mode = row(1).modePicker();
    // setCurrentIndex alone does not emit activated, which Qt emits only on user interaction, so
    // the test emits it by hand; index 1 is "Shield Mode".
    mode.setCurrentIndex(1);
    Q_EMIT mode.activated(1);
    world.pump();
    EXPECT_EQ(stored(), R"({"com.apple.Music":"Disabled","com.spotify.client":"Shield Mode"})");
    EXPECT_EQ(row(1).modePicker().currentText(), QStringLiteral("Shield Mode"));

    // Once the first row is removed, Spotify's row becomes row 0, so the same click removes the
    // second rule.
    QTest::mouseClick(&row(0).removeButton(), Qt::LeftButton);
    world.pump();
    EXPECT_EQ(stored(), R"({"com.spotify.client":"Shield Mode"})");
    QTest::mouseClick(&row(0).removeButton(), Qt::LeftButton);
    world.pump();
    // Removing the last rule writes an empty map rather than deleting the key.
    EXPECT_EQ(stored(), "{}");
    EXPECT_FALSE(view->emptyState().isHidden());
    EXPECT_TRUE(view->ruleList().isHidden());
}

TEST_F(AppRulesViewTest, NamesAreShownAsPlainTextAndNameTheControlsForAccessibility) {
    // Rules are written straight to the settings; after pump() the view shows them in identifier
    // order, "com.apple.Safari" before "org.example.markup", even though Safari is not in the
    // catalog.
    world.settings().appRules = AppRules{{"org.example.markup", AppRuleMode::both},
                                         {"com.apple.Safari", AppRuleMode::watchMode}};
    world.pump();
    ASSERT_EQ(view->rows().size(), 2u);
    // Expected names follow the row order: Safari first, then the markup entry.
    const struct { const char* name; } expected[] = {{"Safari"}, {"<b>x</b>"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const QString name = QString::fromUtf8(expected[i].name);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(row(i).nameLabel().textFormat(), Qt::PlainText);
        EXPECT_EQ(row(i).nameLabel().text(), name);
        EXPECT_EQ(row(i).modePicker().accessibleName(), QStringLiteral("Mode for ") + name);
        EXPECT_EQ(row(i).removeButton().accessibleName(),
                  QStringLiteral("Remove rule for ") + name);
        EXPECT_EQ(row(i).modePicker().width(), AppRuleRow::kPickerWidth);
    }
    // The markup's characters are drawn: the label is wider than a bold "x" alone would be.
    EXPECT_GT(row(1).nameLabel().sizeHint().width(),
              QFontMetrics(row(1).nameLabel().font()).horizontalAdvance(QStringLiteral("xx")) * 3);

    view->addAppRule();
    ASSERT_NE(view->picker(), nullptr);
    QListWidget& list = view->picker()->list();
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names << list.item(i)->text();
    // The picker lists every catalog entry, including the markup app that already has a rule,
    // sorted by shown name: '<' sorts before the capital letters.
    EXPECT_EQ(names, (QStringList{QStringLiteral("<b>x</b>"), QStringLiteral("Firefox ESR"),
                                  QStringLiteral("Rhythmbox"), QStringLiteral("Spotify")}));
    EXPECT_TRUE(view->picker()->grab().save(QStringLiteral("preferences-rules-picker.png")));
    // reject() closes the picker without adding anything.
    view->picker()->reject();
    world.pump();
}

TEST_F(AppRulesViewTest, IconsComeFromAPathOrTheThemeElseTheAppSymbol) {
    // Rows in identifier order: a path icon, a theme name that is missing, and an identifier
    // absent from the catalog.
    world.settings().appRules = AppRules{{"com.apple.Music", AppRuleMode::both},
                                         {"com.spotify.client", AppRuleMode::both},
                                         {"gone.app", AppRuleMode::both}};
    world.pump();
    ASSERT_EQ(view->rows().size(), 3u);
    EXPECT_FALSE(row(0).icon().showsSymbol());  // an absolute path to an image
    EXPECT_TRUE(row(1).icon().showsSymbol());   // a theme name the theme does not have
    // Not installed: the theme's generic program icon when the theme has one.
    EXPECT_EQ(row(2).icon().showsSymbol(),
              QIcon::fromTheme(QStringLiteral("application-x-executable")).isNull());
    // applicationIcon gives a null icon for a missing file, a file that is not an image, and an
    // empty string, and a usable icon only for the real PNG.
    EXPECT_TRUE(applicationIcon(QStringLiteral("/nonexistent/icon.png"), true).isNull());
    // A file that is no image draws nothing, so the symbol stands in.
    const QString broken = icons.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    EXPECT_TRUE(applicationIcon(broken, true).isNull());
    EXPECT_FALSE(applicationIcon(iconFile, true).isNull());
    EXPECT_TRUE(applicationIcon(QString(), true).isNull());
}

TEST_F(AppRulesViewTest, APickerThatClosesAfterItsPageIsGoneStillAddsTheRule) {
    view->addAppRule();
    // A QPointer becomes null when its dialog is destroyed, so the later ASSERT_TRUE proves the
    // picker outlived the deleted view.
    QPointer<AppPickerDialog> picker = view->picker();
    ASSERT_TRUE(picker);
    // Pressing the button again brings the open picker forward instead of a second one.
    view->addAppRule();
    EXPECT_EQ(view->picker(), picker.data());

    delete view;  // the user switched sections
    view = nullptr;
    world.pump();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->select("firefox-esr"));
    QTest::mouseClick(&picker->addButton(), Qt::LeftButton);
    world.pump();
    // The rule reaches the store even though the page that opened the picker no longer exists.
    EXPECT_EQ(stored(), R"({"firefox-esr":"Disabled"})");

    // A picker cancelled after its page is gone changes nothing.
    view = new AppRulesView(AppRulesEnvironment{world.settings(), world.catalog}, window.get());
    view->addAppRule();
    picker = view->picker();
    delete view;
    view = nullptr;
    picker->select("spotify");
    QTest::mouseClick(&picker->cancelButton(), Qt::LeftButton);
    world.pump();
    EXPECT_EQ(stored(), R"({"firefox-esr":"Disabled"})");
}

TEST_F(AppRulesViewTest, ThePickerFiltersByNameAndAddsOnlyWhatIsChosen) {
    view->addAppRule();
    AppPickerDialog& picker = *view->picker();
    // Nothing is chosen when the picker opens, so Add is disabled; the picker is not modal, so the
    // window behind it still takes input.
    EXPECT_FALSE(picker.addButton().isEnabled());
    EXPECT_FALSE(picker.isModal());
    QTest::keyClicks(&picker.filter(), QStringLiteral("fire"));
    int shown = 0;
    for (int i = 0; i < picker.list().count(); ++i)
        shown += picker.list().item(i)->isHidden() ? 0 : 1;
    EXPECT_EQ(shown, 1);
    // The search chooses its first match, so Enter adds it.
    EXPECT_EQ(picker.selectedEntry(), std::optional<std::string>("firefox-esr"));
    EXPECT_TRUE(picker.addButton().isEnabled());

    // A search that matches nothing chooses nothing: Enter and accepting add nothing.
    QTest::keyClicks(&picker.filter(), QStringLiteral("zzz"));
    EXPECT_FALSE(picker.selectedEntry());
    EXPECT_FALSE(picker.addButton().isEnabled());
    QTest::keyClick(&picker.filter(), Qt::Key_Return);
    picker.accept();
    world.pump();
    EXPECT_EQ(stored(), "<none>");
}

TEST_F(AppRulesViewTest, EnterInTheSearchAddsTheApplicationItFound) {
    view->addAppRule();
    AppPickerDialog* picker = view->picker();
    ASSERT_NE(picker, nullptr);
    // "rhythm" matches only Rhythmbox, and Enter adds it under its identifier "com.apple.Music".
    QTest::keyClicks(&picker->filter(), QStringLiteral("rhythm"));
    QTest::keyClick(&picker->filter(), Qt::Key_Return);
    world.pump();
    EXPECT_EQ(stored(), R"({"com.apple.Music":"Disabled"})");
}

// Every application in the picker shows an icon of one size (a theme icon, an image file, or the
// generic application symbol when neither draws anything), so the names line up.
TEST_F(AppRulesViewTest, EveryPickerIconIsOneSizeAndNoneIsEmpty) {
    view->addAppRule();
    AppPickerDialog* picker = view->picker();
    ASSERT_NE(picker, nullptr);
    const int side = AppPickerDialog::kIconSide;
    for (int i = 0; i < picker->list().count(); ++i) {
        const QListWidgetItem* item = picker->list().item(i);
        // deviceIndependentSize divides out the device pixel ratio, so on a high-DPI screen the
        // check still compares logical pixels against kIconSide.
        const QPixmap pixmap = item->icon().pixmap(QSize(side, side));
        ASSERT_FALSE(pixmap.isNull()) << item->text().toStdString();
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(side, side))
            << item->text().toStdString();
        const QImage image = pixmap.toImage();
        bool drawn = false;
        // The scan stops at the first pixel whose alpha is above zero; an icon that is fully
        // transparent leaves drawn false.
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << item->text().toStdString() << " shows an empty square";
    }
}

}  // namespace
}  // namespace sentrel
