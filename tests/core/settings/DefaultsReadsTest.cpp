#include "core/settings/DefaultsReads.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace sentrel {
namespace {

// What each read makes of one stored value; a row names only what differs from nothing stored.
struct ReadCase {
    const char* name;
    std::optional<StoredValue> stored;
    bool boolean = false;
    std::int64_t integer = 0;
    std::optional<std::string> string = std::nullopt;
    bool isData = false;
    bool isBool = false;
    bool isInteger = false;
};

TEST(DefaultsReadsTest, CoercesEveryStoredKindLikeTheUserDefaultsAccessors) {
    const std::vector<ReadCase> cases = {
        {.name = "absent", .stored = std::nullopt},
        {.name = "bool true",
         .stored = StoredValue{true},
         .boolean = true,
         .integer = 1,
         .isBool = true},
        {.name = "bool false", .stored = StoredValue{false}, .isBool = true},
        {.name = "integer 0",
         .stored = StoredValue{std::int64_t{0}},
         .string = "0",
         .isInteger = true},
        {.name = "integer -5",
         .stored = StoredValue{std::int64_t{-5}},
         .boolean = true,
         .integer = -5,
         .string = "-5",
         .isInteger = true},
        {.name = "real 12.9",
         .stored = StoredValue{12.9},
         .boolean = true,
         .integer = 12,
         .string = "12.9"},
        {.name = "real -12.9",
         .stored = StoredValue{-12.9},
         .boolean = true,
         .integer = -12,
         .string = "-12.9"},
        {.name = "real 0.0", .stored = StoredValue{0.0}, .string = "0"},
        {.name = "real NaN",
         .stored = StoredValue{std::numeric_limits<double>::quiet_NaN()},
         .boolean = true,
         .string = "nan"},
        // A number beyond 64 bits is not convertible: 0, never the nearest limit.
        {.name = "real 1e30", .stored = StoredValue{1e30}, .boolean = true, .string = "1e+30"},
        {.name = "real -1e30", .stored = StoredValue{-1e30}, .boolean = true, .string = "-1e+30"},
        {.name = "real 2^63",
         .stored = StoredValue{9223372036854775808.0},
         .boolean = true,
         .string = "9223372036854775808"},
        {.name = "real -2^63",
         .stored = StoredValue{-9223372036854775808.0},
         .boolean = true,
         .integer = std::numeric_limits<std::int64_t>::min(),
         .string = "-9223372036854775808"},
        {.name = "real infinity",
         .stored = StoredValue{std::numeric_limits<double>::infinity()},
         .boolean = true,
         .string = "inf"},
        {.name = "text 9",
         .stored = StoredValue{std::string("9")},
         .boolean = true,
         .integer = 9,
         .string = "9"},
        {.name = "text YES",
         .stored = StoredValue{std::string("YES")},
         .boolean = true,
         .string = "YES"},
        {.name = "text true",
         .stored = StoredValue{std::string("true")},
         .boolean = true,
         .string = "true"},
        {.name = "text no", .stored = StoredValue{std::string("no")}, .string = "no"},
        {.name = "text 0", .stored = StoredValue{std::string("0")}, .string = "0"},
        {.name = "text blanks sign zeros",
         .stored = StoredValue{std::string("  -007x")},
         .boolean = true,
         .integer = -7,
         .string = "  -007x"},
        {.name = "text +0", .stored = StoredValue{std::string("+0")}, .string = "+0"},
        {.name = "text 12abc",
         .stored = StoredValue{std::string("12abc")},
         .boolean = true,
         .integer = 12,
         .string = "12abc"},
        {.name = "text overflow",
         .stored = StoredValue{std::string("99999999999999999999")},
         .boolean = true,
         .string = "99999999999999999999"},
        {.name = "text negative overflow",
         .stored = StoredValue{std::string("-99999999999999999999")},
         .boolean = true,
         .string = "-99999999999999999999"},
        {.name = "text int64 max",
         .stored = StoredValue{std::string("9223372036854775807")},
         .boolean = true,
         .integer = std::numeric_limits<std::int64_t>::max(),
         .string = "9223372036854775807"},
        {.name = "empty text", .stored = StoredValue{std::string()}, .string = ""},
        {.name = "data", .stored = StoredValue{Bytes{'1'}}, .isData = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(booleanRead(c.stored), c.boolean);
        EXPECT_EQ(integerRead(c.stored), c.integer);
        EXPECT_EQ(stringRead(c.stored), c.string);
        EXPECT_EQ(dataRead(c.stored).has_value(), c.isData);
        EXPECT_EQ(objectIsBool(c.stored), c.isBool);
        EXPECT_EQ(objectIsInteger(c.stored), c.isInteger);
    }
    EXPECT_EQ(dataRead(StoredValue{Bytes{1, 2, 3}}), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace sentrel
