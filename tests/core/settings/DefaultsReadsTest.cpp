#include "core/settings/DefaultsReads.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace sentrel {
namespace {

struct ReadCase {
    const char* name;
    std::optional<StoredValue> stored;
    bool boolean;
    std::int64_t integer;
    std::optional<std::string> string;
    bool isData;
    bool isBool;
    bool isInteger;
};

TEST(DefaultsReadsTest, CoercesEveryStoredKindLikeTheUserDefaultsAccessors) {
    const auto none = std::optional<std::string>{};
    const std::vector<ReadCase> cases = {
        {"absent", std::nullopt, false, 0, none, false, false, false},
        {"bool true", StoredValue{true}, true, 1, none, false, true, false},
        {"bool false", StoredValue{false}, false, 0, none, false, true, false},
        {"integer 0", StoredValue{std::int64_t{0}}, false, 0, "0", false, false, true},
        {"integer -5", StoredValue{std::int64_t{-5}}, true, -5, "-5", false, false, true},
        {"real 12.9", StoredValue{12.9}, true, 12, "12.9", false, false, false},
        {"real -12.9", StoredValue{-12.9}, true, -12, "-12.9", false, false, false},
        {"real 0.0", StoredValue{0.0}, false, 0, "0", false, false, false},
        {"real NaN", StoredValue{std::numeric_limits<double>::quiet_NaN()}, true, 0, "nan", false,
         false, false},
        // A number beyond 64 bits is not convertible: 0, never the nearest limit.
        {"real 1e30", StoredValue{1e30}, true, 0, "1e+30", false, false, false},
        {"real -1e30", StoredValue{-1e30}, true, 0, "-1e+30", false, false, false},
        {"real 2^63", StoredValue{9223372036854775808.0}, true, 0, "9223372036854775808", false,
         false, false},
        {"real -2^63", StoredValue{-9223372036854775808.0}, true,
         std::numeric_limits<std::int64_t>::min(), "-9223372036854775808", false, false, false},
        {"real infinity", StoredValue{std::numeric_limits<double>::infinity()}, true, 0, "inf",
         false, false, false},
        {"text 9", StoredValue{std::string("9")}, true, 9, "9", false, false, false},
        {"text YES", StoredValue{std::string("YES")}, true, 0, "YES", false, false, false},
        {"text true", StoredValue{std::string("true")}, true, 0, "true", false, false, false},
        {"text no", StoredValue{std::string("no")}, false, 0, "no", false, false, false},
        {"text 0", StoredValue{std::string("0")}, false, 0, "0", false, false, false},
        {"text blanks sign zeros", StoredValue{std::string("  -007x")}, true, -7, "  -007x", false,
         false, false},
        {"text +0", StoredValue{std::string("+0")}, false, 0, "+0", false, false, false},
        {"text 12abc", StoredValue{std::string("12abc")}, true, 12, "12abc", false, false, false},
        {"text overflow", StoredValue{std::string("99999999999999999999")}, true, 0,
         "99999999999999999999", false, false, false},
        {"text negative overflow", StoredValue{std::string("-99999999999999999999")}, true, 0,
         "-99999999999999999999", false, false, false},
        {"text int64 max", StoredValue{std::string("9223372036854775807")}, true,
         std::numeric_limits<std::int64_t>::max(), "9223372036854775807", false, false, false},
        {"empty text", StoredValue{std::string()}, false, 0, "", false, false, false},
        {"data", StoredValue{Bytes{'1'}}, false, 0, none, true, false, false},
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
