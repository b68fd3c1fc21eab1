/*
 * Checks the parser that turns one line of transfer text into a list of messages, and the printer
 * that turns bytes read back into text. Accepted texts go through ExpectMessages, which compares
 * the parsed messages field by field. Refused texts are compared with the exact error wording, so
 * changing a message in the parser means changing it here. The last test feeds parsed messages to
 * the printer together with made-up read data; no bus is involved.
 */
#include "bus/TransferText.h"

#include <gtest/gtest.h>

namespace {

// The expected form of a parsed message. A read has a length but no data; for a write, data holds
// the bytes after suffixes are expanded, so its size equals length.
struct Message {
    uint8_t address;
    bool read;
    uint16_t length;
    std::vector<uint8_t> data;
};

void ExpectMessages(const char* text, const std::vector<Message>& expected) {
    SCOPED_TRACE(text);
    const Result<std::vector<TransferMessage>> parsed = ParseTransferText(text);
    ASSERT_TRUE(parsed) << parsed.Error();
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(parsed->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*parsed)[i].address, expected[i].address) << i;
        EXPECT_EQ((*parsed)[i].read, expected[i].read) << i;
        EXPECT_EQ((*parsed)[i].length, expected[i].length) << i;
        EXPECT_EQ((*parsed)[i].data, expected[i].data) << i;
    }
}

}  // namespace

// The message texts i2ctransfer takes, read as it reads them.
TEST(TransferText, ReadsMessagesAsI2ctransferDoes) {
    ExpectMessages("w1@0x48 0x10 r2 w1@0x50 0x00 r4", {{0x48, false, 1, {0x10}},
                                                       {0x48, true, 2, {}},
                                                       {0x50, false, 1, {0x00}},
                                                       {0x50, true, 4, {}}});
    // Numbers as strtol reads them, the address too: 50 is decimal.
    ExpectMessages("w3@50 16 0x10 020", {{0x32, false, 3, {16, 16, 16}}});
    // A leading 0 means octal: 0110 is 72, which is 0x48.
    ExpectMessages("r1@0110", {{0x48, true, 1, {}}});
    ExpectMessages("r0x10@0x77", {{0x77, true, 16, {}}});
    // A write of length 0 is complete without data bytes; 0x08 is the lowest address accepted.
    ExpectMessages("w0@0x08", {{0x08, false, 0, {}}});
    // Suffixes fill the rest of the message from the last byte written.
    ExpectMessages("w5@0x50 0x00 0x10+", {{0x50, false, 5, {0x00, 0x10, 0x11, 0x12, 0x13}}});
    // Counting down wraps in eight bits: 01, 00, ff, fe.
    ExpectMessages("w4@0x50 0x01-", {{0x50, false, 4, {0x01, 0x00, 0xff, 0xfe}}});
    ExpectMessages("w3@0x50 0xab=", {{0x50, false, 3, {0xab, 0xab, 0xab}}});
    // p: each byte ((b ^ 27) + 13) rotated left by one, in eight bits.
    ExpectMessages("w4@0x50 0x00p", {{0x50, false, 4, {0x00, 0x50, 0xb0, 0x71}}});
    // Tabs and repeated spaces separate words too, and a message without an address takes the one
    // before it.
    ExpectMessages("  w1@0x48\t0x10   r1 ", {{0x48, false, 1, {0x10}}, {0x48, true, 1, {}}});
}

TEST(TransferText, RefusesWhatI2ctransferRefusesNamingTheWord) {
    struct Case {
        const char* text;
        const char* error;
    };
    // One message with an address and 42 more make 43, one above the limit. The string must
    // outlive the cases, which keep just its pointer.
    const std::string many = [] {
        std::string text = "r1@0x50";
        for (int i = 0; i < 42; ++i) {
            text += " r1";
        }
        return text;
    }();
    // In '08' the leading 0 selects octal, so the number ends before the 8, and 8 is no suffix. In
    // 'r1@120' the address is decimal, 0x78, one past the range.
    for (const Case& c : std::vector<Case>{
             {"r2", "'r2': the first message names its address (@0x50)"},
             {"x1@0x50", "'x1@0x50': a message begins with r (read) or w (write) and its length"},
             {"r@0x50", "'r@0x50': the length is a number from 0 to 65535"},
             {"r65536@0x50", "'r65536@0x50': the length is a number from 0 to 65535"},
             {"r1#0x50", "'r1#0x50': the length is followed by @ and the address, or by nothing"},
             {"r1@0x78", "'r1@0x78': the address is out of range (0x08-0x77)"},
             {"r1@0x07", "'r1@0x07': the address is out of range (0x08-0x77)"},
             {"r1@zz", "'r1@zz': the address is a number, 0x08 to 0x77"},
             {"r1@", "'r1@': the address is a number, 0x08 to 0x77"},
             {"r1@0x48x", "'r1@0x48x': the address is a number, 0x08 to 0x77"},
             {"r1@120", "'r1@120': the address is out of range (0x08-0x77)"},
             {"w2@0x50 0x100 1", "'0x100': a data byte is a number from 0 to 0xff"},
             {"w1@0x50 -1", "'-1': a data byte is a number from 0 to 0xff"},
             {"w1@0x50 08", "'08': a data byte may end in =, +, - or p, and nothing else"},
             {"w2@0x50 0x10++", "'0x10++': a data byte may end in =, +, - or p, and nothing else"},
             {"w3@0x50 0x10", "the last write has 1 of its 3 bytes"},
             {"", "no message to transfer"},
             {many.c_str(), "'r1': at most 42 messages in one transfer"},
         }) {
        const Result<std::vector<TransferMessage>> parsed = ParseTransferText(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.Error(), c.error) << c.text;
    }
}

// One line a read message with bytes, as i2ctransfer -y prints them.
TEST(TransferText, PrintsReadsAsI2ctransferDoes) {
    const Result<std::vector<TransferMessage>> parsed =
        ParseTransferText("w1@0x48 0x10 r2 r0 w1@0x50 0x00 r4");
    ASSERT_TRUE(parsed);
    // The data list has one entry for each read message and none for writes. The empty entry
    // belongs to r0, which keeps its place in the list but prints no line.
    EXPECT_EQ(TransferReadLines(*parsed, {{0x19, 0x80}, {}, {0x00, 0x01, 0xfe, 0xff}}),
              "0x19 0x80\n0x00 0x01 0xfe 0xff\n");
}
