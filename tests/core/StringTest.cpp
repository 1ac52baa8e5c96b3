/*
 * Checks the engine's string helpers against tables of inputs and expected results: case changes,
 * substrings, searching, splitting, trimming, replacing, and conversion between text and numbers.
 * Each case row goes straight through one or two static String calls, so the tests share no state
 * and can run in any order. The rows worth most are the edge cases, such as empty text, negative
 * counts, trailing separators and numbers too large for an int, because they fix results that
 * callers may depend on.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/String.h"

using namespace Corvantis;

namespace {

typedef std::vector<std::string> Pieces;

TEST(StringTest, CaseAndSubstrings) {
    EXPECT_EQ(String::Lower("C:/Game/Scripts/App.LUA"), "c:/game/scripts/app.lua");
    // Bytes above 127 pass through both case functions unchanged; only ASCII letters are mapped.
    EXPECT_EQ(String::Upper("abc1\xe9"), "ABC1\xe9");
    EXPECT_EQ(String::Lower("\xc9X"), "\xc9x");

    struct Case {
        std::string text;
        int count;
        std::string left, right;
    };
    // Left and Right differ on a negative count: with -1, Left returns the whole text and Right
    // returns nothing. A count past the end is clamped, so 5 on "abc" gives "abc" from both.
    const Case cases[] = {
        {"abc", 5, "abc", "abc"}, {"abc", 3, "abc", "abc"}, {"abc", 0, "", ""},
        {"abc", 2, "ab", "bc"},   {"", 2, "", ""},          {"abc", -1, "abc", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String::Left(c.text, c.count), c.left) << c.text << " " << c.count;
        EXPECT_EQ(String::Right(c.text, c.count), c.right) << c.text << " " << c.count;
    }
    EXPECT_EQ(String::Length("abc"), 3);
    // The explicit size keeps the embedded null in the string, and Length must count it.
    EXPECT_EQ(String::Length(std::string("a\0b", 3)), 3);
}

TEST(StringTest, FindAscChr) {
    EXPECT_EQ(String::Find("abcabc", "c"), 2);
    EXPECT_EQ(String::Find("abcabc", "ca"), 2);
    EXPECT_EQ(String::Find("abcabc", "x"), -1);
    EXPECT_EQ(String::Find("abc", ""), 0);
    EXPECT_EQ(String::Asc(""), 0);
    // The counter is an int because a char could never reach 128, so the loop would not end. Asc
    // must give back the same signed value that went into Chr.
    for (int i = -128; i < 128; ++i) {
        char c = static_cast<char>(i);
        EXPECT_EQ(String::Asc(String::Chr(c)), c);
    }
    EXPECT_EQ(String::Chr('\0').size(), 1u);
}

TEST(StringTest, Split) {
    struct Case {
        std::string text, separator;
        Pieces pieces;
    };
    // Leading and doubled separators yield empty pieces, but a trailing one does not, so "a,b,"
    // gives two pieces and "," gives a single empty one. An empty separator means splitting on
    // runs of spaces and tabs, where a leading run still yields one empty piece.
    const Case cases[] = {
        {"1,2,3", ",", {"1", "2", "3"}},
        {",a,b", ",", {"", "a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b"}},
        {",a", ",", {"", "a"}},
        {"", ",", {}},
        {",", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a::b::", "::", {"a", "b"}},
        {"a\t b  c", "", {"a", "b", "c"}},
        {" a b", "", {"", "a", "b"}},
        {"a\t\t\tb", "", {"a", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(String::Split(c.text, c.separator), c.pieces) << c.text;
}

TEST(StringTest, TrimAndReplace) {
    EXPECT_EQ(String::Trim(" \t\r\n a b \r\n\t\v\f"), "a b");
    EXPECT_EQ(String::Trim(" \t\r\n"), "");
    EXPECT_EQ(String::Trim("x"), "x");

    struct Case {
        std::string text, search, replacement, result;
    };
    // Matches are taken from the left without overlap: in "aaa" the first two letters become "b"
    // and the search goes on at the third, giving "ba".
    const Case cases[] = {
        {"aXcabc", "abc", "#", "aXc#"},
        {"ab", "abc", "#", "ab"},
        {"aaa", "aa", "b", "ba"},
        {"a\\b\\c", "\\", "/", "a/b/c"},
        {"x", "x", "xx", "xx"},  // the replacement is never searched again
        {"", "a", "b", ""},
        {"abc", "", "#", "abc"},  // an empty search changes nothing (and ends)
    };
    for (const Case& c : cases) EXPECT_EQ(String::Replace(c.text, c.search, c.replacement), c.result) << c.text;
}

TEST(StringTest, TextToNumber) {
    struct Case {
        std::string text;
        int value;
    };
    // Only a lowercase "0x" starts a hex number; "0X1F" is read as decimal and stops at the X,
    // giving 0. Values out of range saturate, so "0xFFFFFFFF" is INT_MAX and not -1.
    const Case cases[] = {
        {"0x1F", 31},
        {"0X1F", 0},
        {"42abc", 42},
        {"-7", -7},
        {"", 0},
        {"  12", 12},
        {"abc", 0},
        {"+5", 5},
        {"0xff", 255},
        {"0x", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"0xFFFFFFFF", INT_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(String::Int(c.text), c.value) << c.text;
    EXPECT_EQ(String::Float("2.5"), 2.5f);
    EXPECT_EQ(String::Float(""), 0.0f);
    EXPECT_EQ(String::Float("-1e3x"), -1000.0f);
}

TEST(StringTest, NumberToText) {
    EXPECT_EQ(String::FromInt(0), "0");
    EXPECT_EQ(String::FromInt(-123), "-123");
    EXPECT_EQ(String::FromInt(INT_MIN), "-2147483648");
    EXPECT_EQ(String::FromLong(2147483647L), "2147483647");

    struct Case {
        double value;
        const char* text;
    };
    // The expected form has six significant digits and an exponent of at least three digits, so
    // 1234567 becomes "1.23457e+006". The float 0.1 widens to about 0.1000000015, which rounds
    // back to "0.1".
    const Case cases[] = {
        {1, "1"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {0, "0"},
        {-2.5, "-2.5"},
        {1234567, "1.23457e+006"},
        {123456, "123456"},
        {0.0001, "0.0001"},
        {0.00001, "1e-005"},
        {3.14159265, "3.14159"},
        {1e100, "1e+100"},
        {1e-300, "1e-300"},
        {static_cast<float>(0.1), "0.1"},
        {1.0 / 0.0, "inf"},
        {-1.0 / 0.0, "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(String::FromFloat(c.value), c.text) << c.value;
}

}  // namespace
