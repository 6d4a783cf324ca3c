#include "app/design/Color.hpp"

#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "app/design/Palette.hpp"

namespace sentrel {
namespace {

struct HexCase {
    const char16_t* text;
    int red;
    int green;
    int blue;
};

void expectOpaqueRgb(const QColor& color, int red, int green, int blue, const QString& label) {
    EXPECT_TRUE(color.isValid()) << label.toStdString();
    EXPECT_EQ(color.red(), red) << label.toStdString();
    EXPECT_EQ(color.green(), green) << label.toStdString();
    EXPECT_EQ(color.blue(), blue) << label.toStdString();
    EXPECT_EQ(color.alpha(), 255) << label.toStdString();
}

TEST(ColorFromHexTest, ReadsSixDigitsAndGivesOpaqueBlackForAnythingElse) {
    const std::vector<HexCase> cases = {
        // Six digits in either case, with whatever non-alphanumeric wrapping.
        {u"8B5CF6", 0x8B, 0x5C, 0xF6},
        {u"8b5cf6", 0x8B, 0x5C, 0xF6},
        {u" 8b5cf6 ", 0x8B, 0x5C, 0xF6},
        {u"#8B5CF6", 0x8B, 0x5C, 0xF6},
        {u"\t#8B5CF6;\n", 0x8B, 0x5C, 0xF6},
        {u"000000", 0, 0, 0},
        {u"FFFFFF", 0xFF, 0xFF, 0xFF},
        {u"1C1B2E", 0x1C, 0x1B, 0x2E},
        // Wrong length: five, eight (no alpha pair), three (no short form), empty, only symbols.
        {u"8B5CF", 0, 0, 0},
        {u"8B5CF6FF", 0, 0, 0},
        {u"FFF", 0, 0, 0},
        {u"", 0, 0, 0},
        {u"   #  ", 0, 0, 0},
        // A space inside stays, so the text is seven characters long.
        {u"8B 5CF6", 0, 0, 0},
        // Six characters that are no hexadecimal digits read nothing.
        {u"GGGGGG", 0, 0, 0},
        // The length is the trimmed text's, not the digits read: reading stops at the G.
        {u"12345G", 0x01, 0x23, 0x45},
        // "0x" counts towards the six characters.
        {u"0x1234", 0x00, 0x12, 0x34},
        {u"0X00FF", 0x00, 0x00, 0xFF},
        // "0x" followed by no digit reads as 0.
        {u"0xGGGG", 0, 0, 0},
        // Letters of other scripts are kept by the trim and count as characters.
        {u"#8B5CF6\u00E9", 0, 0, 0},
        // A combining mark joins the character before it: still six characters.
        {u"8B5CF6\u0301", 0x8B, 0x5C, 0xF6},
        // A character outside the Basic Multilingual Plane is one character, and trimmed when
        // it is no letter (an emoji).
        {u"\U0001F600"
         "8B5CF6"
         "\U0001F600",
         0x8B, 0x5C, 0xF6},
    };
    for (const HexCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        expectOpaqueRgb(colorFromHex(text), c.red, c.green, c.blue, QString("\"%1\"").arg(text));
    }
}

TEST(ColorFromHexTest, ComponentsAreExactlyTheDigitsOver255) {
    const QColor color = colorFromHex(u"8B5CF6");
    EXPECT_DOUBLE_EQ(color.redF(), 0x8B / 255.0f);
    EXPECT_DOUBLE_EQ(color.greenF(), 0x5C / 255.0f);
    EXPECT_DOUBLE_EQ(color.blueF(), 0xF6 / 255.0f);
    EXPECT_EQ(color.spec(), QColor::Rgb);
}

TEST(ColorFromHexTest, OpacityMultipliesTheColoursOwn) {
    const QColor half = withOpacity(colorFromHex(u"8B5CF6"), 0.5);
    EXPECT_NEAR(half.alphaF(), 0.5, 1e-4);
    EXPECT_EQ(half.rgb(), colorFromHex(u"8B5CF6").rgb());
    EXPECT_NEAR(withOpacity(half, 0.5).alphaF(), 0.25, 1e-4);
}

struct PaletteCase {
    const char* name;
    const QColor& color;
    QRgb rgb;
    double opacity;
};

TEST(PaletteTest, HoldsTheDesignColours) {
    const std::vector<PaletteCase> cases = {
        {"background", Palette::background(), 0x1C1B2E, 1},
        {"surface", Palette::surface(), 0x16152A, 1},
        {"glassFill", Palette::glassFill(), 0xFFFFFF, 0.07},
        {"glassStroke", Palette::glassStroke(), 0xFFFFFF, 0.12},
        {"accent", Palette::accent(), 0x8B5CF6, 1},
        {"accentGlow", Palette::accentGlow(), 0x8B5CF6, 0.35},
        {"success", Palette::success(), 0x22C55E, 1},
        {"warning", Palette::warning(), 0xF59E0B, 1},
        {"textPrimary", Palette::textPrimary(), 0xFFFFFF, 1},
        {"textSecondary", Palette::textSecondary(), 0x9896B0, 1},
        {"textTertiary", Palette::textTertiary(), 0x6B6980, 1},
        {"accentTint", Palette::accentTint(), 0x8B5CF6, 0.06},
    };
    for (const PaletteCase& c : cases) {
        EXPECT_EQ(c.color.rgb() & 0xFFFFFF, c.rgb) << c.name;
        EXPECT_NEAR(c.color.alphaF(), c.opacity, 1e-4) << c.name;
    }
}

TEST(PaletteTest, EachColourIsMadeOnceAndShared) {
    EXPECT_EQ(&Palette::accent(), &Palette::accent());
    EXPECT_EQ(&Palette::glassFill(), &Palette::glassFill());
}

}  // namespace
}  // namespace sentrel
