/*
 * Checks how one line of text becomes a 32-bit number, with a table of short lines and a separate
 * test of very long ones. The expected values describe a single scan: skip spaces and tabs, take
 * at most one sign, then "$" for hexadecimal or "%" for binary, then digits up to the first
 * character that is not one. Without digits the value is 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "settings.h"

namespace kelvane {
namespace {

using namespace std::string_view_literals;

struct ValueCase {
    std::string_view line;
    int32_t value;
};

// Too large a number wraps modulo 2^32 and is not clamped: 4294967311 - 4294967296 gives 15, and a
// long hex number keeps its last eight digits. "%102" stops at the 2, leaving binary 10, which is
// 2.
const ValueCase VALUE_CASES[] = {
    {"", 0},
    {"15", 15},
    {"  +15", 15},
    {"\t-15", -15},
    {" \t \t7", 7},
    {"- 15", 0},
    {"+ 15", 0},
    {"15 word", 15},
    {"1 5", 1},
    {"1.5", 1},
    {"007", 7},
    {"-0", 0},
    {"word", 0},
    {"+", 0},
    {"-", 0},
    {"++5", 0},
    {"-+5", 0},
    {"+-5", 0},
    // Only spaces and tabs are blanks: vertical tab, form feed and a no-break space stop the scan.
    {"\v15", 0},
    {"\f15", 0},
    {"\xC2\xA0" "15", 0},
    {"\xEF\xBB\xBF" "15", 0},
    // A multi-byte character's later bytes are never taken for digits.
    {"\xE2" "15", 0},
    {"\x80" "15", 0},
    {"0x1F", 0},
    {"$1F", 31},
    {"$ff", 255},
    {"$DeadBeef", -559038737},
    {"$FFFFFFFF", -1},
    {"$123456789ABCDEF", -1985229329},
    {"$1G", 1},
    {"$", 0},
    {"$-1F", 0},
    {"-$1F", -31},
    {"+$ff", 255},
    {"%101", 5},
    {"%102", 2},
    {"%2", 0},
    {"%", 0},
    {"-%1", -1},
    {"%1111111111111111111111111111111111111111", -1},
    {"$1F%101", 31},
    {"15$", 15},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"2147483648", INT32_MIN},
    {"-2147483649", INT32_MAX},
    {"4294967295", -1},
    {"4294967311", 15},
    {"99999999999999999999", 1661992959},
    {"15\r", 15},
    {"15\0" "99"sv, 15},
};

TEST(SettingsValue, FollowsTheNumberRules)
{
    for (const ValueCase& c : VALUE_CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        EXPECT_EQ(parseSettingsValue(c.line), c.value);
    }
}

TEST(SettingsValue, LongLinesAreReadToTheirDigits)
{
    const std::string blanks(200000, ' ');
    const std::string zeros(200000, '0');
    EXPECT_EQ(parseSettingsValue(blanks + "42"), 42);
    // Leading zeros add nothing to the value, so no limit on the count of digits may cut the scan
    // short before the 42.
    EXPECT_EQ(parseSettingsValue(zeros + "42"), 42);
    EXPECT_EQ(parseSettingsValue("-$" + zeros + "1F"), -31);
    EXPECT_EQ(parseSettingsValue("42" + blanks), 42);
}

}  // namespace
}  // namespace kelvane
