// The Flag byte in words, and the transfer log as a file.
#include <gtest/gtest.h>

#include <string>

#include "bus/FlagText.h"
#include "bus/LogExport.h"
#include "bus/TransferLog.h"

namespace {

// Builds a slot that is zero except for the two bytes which ExplainFlag is tested on: the report's
// first byte and its Flag.
ReportSlot Report(uint8_t first, uint8_t flag) {
    ReportSlot report{};
    report[0] = first;
    report[1] = flag;
    return report;
}

// In a Write row, 0x80 marks the first report, 0x40 the last, and the low six bits count the
// bytes: 0xC5 is 0x80 + 0x40 + 5. In a Read row the first byte decides: after 0x02 the flag is an
// acknowledgement, after 0x03 a byte count or an error. A count of zero in a Write row, or a first
// byte that doesn't suit the type, fits no pattern.
TEST(FlagText, SaysWhatTheByteMeans) {
    struct Case {
        const char* type;
        uint8_t first;
        uint8_t flag;
        const char* text;
    };
    const Case cases[] = {
        {"Write", 0x02, 0xC5, "first report of the transfer, last report, 5 bytes in this report"},
        {"Write", 0x02, 0xBE, "first report of the transfer, 62 bytes in this report"},
        {"Write", 0x02, 0x3E, "continued report, 62 bytes in this report"},
        {"Write", 0x02, 0x41, "last report, 1 byte in this report"},
        {"Read", 0x02, 0x00, "acknowledged"},
        {"Read", 0x02, 0x80, "not acknowledged (0x80)"},
        {"Read", 0x03, 0x04, "4 bytes"},
        {"Read", 0x03, 0x01, "1 byte"},
        {"Read", 0x03, 0x00, "0 bytes"},
        {"Read", 0x03, 0x3E, "62 bytes"},
        {"Read", 0x03, 0x40, "claims 64 bytes, more than a report holds (62)"},
        {"Read", 0x03, 0x80, "error (0x80)"},
        {"Read", 0x03, 0x85, "error (0x85)"},
        {"Write", 0x02, 0xC0, "fits no known pattern: 0xC0 (bits 1100 0000)"},
        {"Read", 0x02, 0x41, "fits no known pattern: 0x41 (bits 0100 0001)"},
        {"Read", 0x07, 0x12, "fits no known pattern: 0x12 (bits 0001 0010)"},
        {"Write", 0x03, 0x02, "fits no known pattern: 0x02 (bits 0000 0010)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExplainFlag(c.type, Report(c.first, c.flag)), c.text)
            << c.type << " " << int(c.first) << " " << int(c.flag);
    }
    // Only a report row has a Flag to explain; text rows and separators give an empty string.
    TransferLog log;
    log.AddTextRow("I\u00B2C", "found");
    log.AddReportRow("Read", Report(0x03, 0x02));
    log.AddSeparatorRow();
    EXPECT_EQ(ExplainRow(log, 0), "");
    EXPECT_EQ(ExplainRow(log, 1), "2 bytes");
    EXPECT_EQ(ExplainRow(log, 2), "");
}

TEST(LogExport, CsvAndTextLines) {
    TransferLog log;
    // The low six bits of 0xC2 are 2, so the Data cell shows two bytes and leaves out the padding
    // zeros of the slot.
    ReportSlot report = Report(0x02, 0xC2);
    report[2] = 0xA0;
    report[3] = 0x00;
    log.AddReportRow("Write", report);
    // Holds both a comma and quotes. The CSV line must therefore enclose the cell in quotes and
    // double the inner ones.
    log.AddTextRow("I\u00B2C", "a \"quoted\", text");
    log.AddSeparatorRow();
    EXPECT_EQ(LogHeaderLine(LogFormat::Csv), "Typ,Flag,Data\r\n");
    EXPECT_EQ(LogRowLine(log, 0, LogFormat::Csv), "Write,c2,a0 00 \r\n");
    EXPECT_EQ(LogRowLine(log, 1, LogFormat::Csv), "I\u00B2C,,\"a \"\"quoted\"\", text\"\r\n");
    // A separator keeps its three empty cells, so each exported line has the same number of
    // columns.
    EXPECT_EQ(LogRowLine(log, 2, LogFormat::Csv), ",,\r\n");
    EXPECT_EQ(LogHeaderLine(LogFormat::Text), "Typ\tFlag\tData\n");
    EXPECT_EQ(LogRowLine(log, 0, LogFormat::Text), "Write\tc2\ta0 00 \n");
    EXPECT_EQ(LogRowLine(log, 2, LogFormat::Text), "\t\t\n");
}

}  // namespace
