/*
 * Tests the text helpers behind scripts and replies: escaping for AppleScript string literals and
 * its strict inverse, whole-text number readers, shortest point-only double formatting, splitting
 * that keeps empty parts, and UUID and pause-token generation. CommaLocaleTest compiles a
 * decimal-comma locale into a temporary folder and checks that reading and formatting ignore it,
 * and it skips itself when the machine cannot build or load that locale.
 */
#include "core/actions/ScriptText.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <regex>

#include "core/actions/BrowserScripts.hpp"
#include "core/actions/PlayerScripts.hpp"
#include "core/runtime/Uuid.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"

namespace sentrel {
namespace {

// Backslashes are doubled before quotes are escaped, so the backslash added in front of a quote is
// not doubled again. Each pair must also round-trip through unescapeScriptText.
TEST(ScriptTextTest, EscapeDoublesBackslashesFirstThenEscapesQuotes) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"4711", "4711"},
        {"a\"b", "a\\\"b"},
        {"a\\", "a\\\\"},
        {"\\\"", "\\\\\\\""},  // backslash then quote: \\ for the backslash, \" for the quote
        {"Away\"; x", "Away\\\"; x"},
        {"$(touch marker) `id` a'b", "$(touch marker) `id` a'b"},
        {"line\nfeed", "line\nfeed"},  // a line feed cannot end an AppleScript literal
        {"spotify:track:6rqhFgbbKwnb9MLmUQDhG6", "spotify:track:6rqhFgbbKwnb9MLmUQDhG6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeScriptText(c.text), c.escaped) << c.text;
        EXPECT_EQ(unescapeScriptText(c.escaped), c.text) << c.escaped;
    }
    // Texts that escaping never produces.
    EXPECT_EQ(unescapeScriptText("a\"b"), std::nullopt);
    EXPECT_EQ(unescapeScriptText("a\\"), std::nullopt);
    EXPECT_EQ(unescapeScriptText("a\\n"), std::nullopt);
}

// Anything the number parser accepts, including hex, inf and nan, counts only when it covers the
// whole text. Surrounding whitespace and commas are refused, overflow is rejected, and underflow
// reads as 0.
TEST(ScriptTextTest, ReadDoubleNeedsTheWholeTextAsOneNumber) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const std::vector<Case> cases = {
        {"12.5", 12.5},
        {"0", 0.0},
        {"-3.25", -3.25},
        {"+1.5", 1.5},
        {"1e5", 100000.0},
        {"1.0E+5", 100000.0},
        {".5", 0.5},
        {"12.", 12.0},
        {"0x10", 16.0},
        {"1e-400", 0.0},  // underflow still reads as a number
        {"", std::nullopt},
        {" 12.5", std::nullopt},
        {"\t12.5", std::nullopt},
        {"12.5 ", std::nullopt},
        {"12.5\n", std::nullopt},
        {"12,5", std::nullopt},  // the caller turns commas into points first
        {"12.5.1", std::nullopt},
        {"abc", std::nullopt},
        {"1e400", std::nullopt},  // beyond the double range: unreadable, not infinite
        {"-1e400", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readDouble(c.text), c.value) << '"' << c.text << '"';
    // The view is 3 characters long with a NUL in the middle, so stopping at the NUL would leave
    // text unread; the whole view must be one number.
    EXPECT_EQ(readDouble(std::string_view("1\0"
                                          "2",
                                          3)),
              std::nullopt);
    EXPECT_TRUE(std::isinf(*readDouble("inf")));
    EXPECT_TRUE(std::isnan(*readDouble("nan")));
}

// Only an optional sign followed by decimal digits is accepted, with leading zeros allowed. The
// limit is exactly the int64 range, so one past either end is rejected.
TEST(ScriptTextTest, ReadWholeNumberTakesAnOptionalSignThenDigitsWithinSixtyFourBits) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const std::vector<Case> cases = {
        {"4711", 4711},
        {"+7", 7},
        {"-5", -5},
        {"0", 0},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1.0", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x1F", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readWholeNumber(c.text), c.value) << '"' << c.text << '"';
}

// The fewest digits that read back to the same double, always with a point and written out in
// full, so 1e21 has all 22 digits.
TEST(ScriptTextTest, ShortestDoubleTextKeepsAPointAndNeverUsesExponents) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {12.0, "12.0"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {100000.0, "100000.0"},
        {-3.25, "-3.25"},
        {0.0, "0.0"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000.0"},
        {12.533999999999999, "12.533999999999999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatShortestDouble(c.value), c.text);
        EXPECT_EQ(readDouble(formatShortestDouble(c.value)), c.value);  // reads back exactly
    }
}

// n separators always give n+1 parts, so an empty text gives one empty part.
TEST(ScriptTextTest, SplitAllKeepsEmptyParts) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(splitAll("a|b|c", '|'), (V{"a", "b", "c"}));
    EXPECT_EQ(splitAll("", '|'), (V{""}));
    EXPECT_EQ(splitAll("a||", '|'), (V{"a", "", ""}));
    EXPECT_EQ(splitAll("|", '|'), (V{"", ""}));
}

TEST(ScriptTextTest, RandomUuidIsVersionFourInUpperCaseAndMakesA40CharacterToken) {
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    const std::string first = randomUuidText();
    EXPECT_TRUE(std::regex_match(first, uuid)) << first;
    EXPECT_NE(first, randomUuidText());
    // The token is "sentrel_" followed by the UUID with its hyphens removed, in upper case: 8 + 32
    // = 40 characters. Lower-case input is upper-cased, as the next check shows.
    const std::string token = browserPauseToken(first);
    EXPECT_TRUE(std::regex_match(token, std::regex("sentrel_[0-9A-F]{32}"))) << token;
    EXPECT_EQ(token.size(), 40u);
    EXPECT_EQ(browserPauseToken("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
              "sentrel_E621E1F8C36C495A93FC0C247A3E6E5F");
}

// Under a locale with a decimal comma, the C library reads "12.5" as 12 and prints "12,5". The
// system's replies and scripts must not follow it. The locale is compiled for the test when the
// machine has the tools for it.
class CommaLocaleTest : public ::testing::Test {
protected:
    // Each missing prerequisite skips the test rather than failing it. LOCPATH points the C
    // library at the temporary folder where the locale was compiled.
    void SetUp() override {
        if (std::system("command -v localedef > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "localedef is not installed";
        const std::string command = "localedef -i de_DE -f UTF-8 '" + dir_.path().string() +
                                    "/de_DE.UTF-8' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "could not compile the de_DE locale";
        ::setenv("LOCPATH", dir_.path().c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            GTEST_SKIP() << "the de_DE locale does not load";
    }
    void TearDown() override {
        // Restoring the C locale and LOCPATH keeps later tests in the same process unaffected.
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    platform_testing::TemporaryFolder dir_{"sentrel-locale-"};
};

TEST_F(CommaLocaleTest, RepliesAndScriptsStayWithThePoint) {
    // strtod stopping at the point and reading 12 proves the comma locale is really active.
    ASSERT_EQ(std::strtod("12.5", nullptr), 12.0);  // the locale really is in force
    EXPECT_EQ(readDouble("12.5"), 12.5);
    EXPECT_EQ(readDouble("12,5"), std::nullopt);
    EXPECT_EQ(formatShortestDouble(12.5), "12.5");
    // The guarded resume script writes the position with a point, even under this locale.
    EXPECT_NE(playerGuardedResumeScript("Music", "4711", 12.5).find("- 12.5\n"), std::string::npos);
}

}  // namespace
}  // namespace sentrel
