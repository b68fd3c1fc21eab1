/*
 * Checks the conversion between hex text and bytes in both directions. Parsing goes through an
 * I2CAdapter, which puts the bytes into its writeBuffer from position 1 on, since position 0
 * belongs to the slave address. Its result is therefore the number of bytes plus one, and -1
 * stands for a refused text. The formatting functions are compared with fixed strings, and a round
 * trip over the 256 byte values ties both directions together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus/HexText.h"
#include "device/I2CAdapter.h"

namespace {

struct ParseCase {
    const char* name;
    std::string text;
    std::string separators;
    // Number of tokens plus one, or -1 when the text is refused. A text without tokens is accepted
    // and gives 1.
    int32_t result;
    std::vector<uint8_t> bytes;  // expected at positions 1..n
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseHexBytesTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHexBytesTest, ParsesOrRefuses) {
    const ParseCase& c = GetParam();
    I2CAdapter adapter;
    // A marker that no row of the table gives as its result, so an untouched byteCount can be told
    // from one that was set.
    adapter.byteCount = 77;
    const int32_t result = adapter.ParseHexBytes(c.text, c.separators);
    EXPECT_EQ(result, c.result);
    if (c.result > 0) {
        EXPECT_EQ(adapter.byteCount, c.result);
        // Must stop the test on a mismatch, because the loop below trusts the size of bytes to
        // match the parsed count.
        ASSERT_EQ(static_cast<size_t>(c.result - 1), c.bytes.size());
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(adapter.writeBuffer[i + 1], c.bytes[i]) << "byte " << i + 1;
        }
    } else {
        EXPECT_EQ(adapter.byteCount, 77) << "a refused text leaves byteCount alone";
    }
}

// Runs of separators count as one, so "  5   A0 " gives 05 and A0 and the result 3. A token may
// have one or two digits; "0001" is refused for its length although its value would fit a byte.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseHexBytesTest,
    ::testing::Values(
        ParseCase{"ThreeBytes", "ab 12 00", " ", 4, {0xAB, 0x12, 0x00}},
        ParseCase{"BlanksAround", "  5   A0 ", " ", 3, {0x05, 0xA0}},
        ParseCase{"Empty", "", " ", 1, {}}, ParseCase{"BlanksOnly", "     ", " ", 1, {}},
        ParseCase{"UpperCase", "AB", " ", 2, {0xAB}}, ParseCase{"LowerCase", "ab", " ", 2, {0xAB}},
        ParseCase{"OneDigitIsAByte", "a 1 f", " ", 4, {0x0A, 0x01, 0x0F}},
        ParseCase{"ThreeDigits", "abc", " ", -1, {}}, ParseCase{"Prefix", "0x12", " ", -1, {}},
        ParseCase{"BadSecondToken", "12 g4", " ", -1, {}},
        ParseCase{"TabIsNoSeparator", "12\t34", " ", -1, {}},
        ParseCase{"CommaInToken", "a,b", " ", -1, {}},
        ParseCase{"LeadingZeros", "0001", " ", -1, {}},
        ParseCase{"NonAscii", "\xc3\xa4", " ", -1, {}},
        ParseCase{"OtherSeparators", ",12;;34,", ",;", 3, {0x12, 0x34}},
        ParseCase{"NoSeparatorsAtAll", "12", "", 2, {0x12}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each token is two digits and a blank. The value wraps after 255, so any count gives valid
// tokens.
std::string Tokens(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += FormatHexByte(static_cast<uint8_t>(i)) + " ";
    }
    return text;
}

TEST(ParseHexBytes, FillsTheWholeBufferAndNoMore) {
    I2CAdapter adapter;
    // 1023 data bytes and the reserved position 0 fill the buffer of 1024 exactly. One token more,
    // as in the next call, is refused.
    EXPECT_EQ(adapter.ParseHexBytes(Tokens(1023), " "), 1024);
    EXPECT_EQ(adapter.byteCount, 1024);
    EXPECT_EQ(adapter.writeBuffer[1023], 0xFE);  // token 1022 is 1022 & 0xFF

    adapter.byteCount = 5;
    EXPECT_EQ(adapter.ParseHexBytes(Tokens(1024), " "), -1);
    EXPECT_EQ(adapter.ParseHexBytes(Tokens(5000), " "), -1);
    EXPECT_EQ(adapter.byteCount, 5);
}

TEST(HexText, IsHexText) {
    // The function returns 0 for yes and -1 for no, so its result can't be used as a bool. Empty
    // text passes.
    EXPECT_EQ(IsHexText(""), 0);
    EXPECT_EQ(IsHexText("0123456789abcdefABCDEF"), 0);
    EXPECT_EQ(IsHexText("12 34"), -1);
    EXPECT_EQ(IsHexText("g"), -1);
}

TEST(HexText, Formats) {
    const std::vector<uint8_t> bytes = {0xAB, 0x01};
    EXPECT_EQ(FormatHexBytes(bytes), "ab 01 ");
    EXPECT_EQ(FormatHexBytes({}), "");
    EXPECT_EQ(FormatHexByte(0xC3), "c3");
    EXPECT_EQ(FormatHexByte(0x07), "07");
    // Addresses are written with a prefix and upper-case digits, bytes in lower case without a
    // prefix.
    EXPECT_EQ(FormatAddress(0xA0), "0xA0");
    EXPECT_EQ(FormatAddress(0x0E), "0x0E");
}

TEST(HexText, FormatThenParseGivesTheBytesBack) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    I2CAdapter adapter;
    // 256 bytes and the position of the address make 257. It is an ASSERT because the loop reads
    // what this call stored.
    ASSERT_EQ(adapter.ParseHexBytes(FormatHexBytes(all), " "), 257);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(adapter.writeBuffer[static_cast<size_t>(i + 1)], i);
    }
}

}  // namespace
