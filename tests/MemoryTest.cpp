// Serial EEPROMs from files: layouts, Intel HEX, and talbus-cli's mem-read,
// mem-write and mem-verify on simulated parts with write cycles.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "bus/MemoryDump.h"
#include "bus/MemoryFile.h"
#include "bus/MemoryLayout.h"
#include "device/HexBytes.h"

namespace {

using clirun::Folder;
using clirun::Slurp;
using clirun::Spit;

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// talbus-cli on the memories bench with a script, in a folder of its own.
clirun::Result Cli(const std::string& folder, const std::string& memory,
                   const std::string& script) {
    Spit(folder + "/s.txt", script);
    return clirun::Run(folder, std::string("--bench ") + TALBUS_MEMORY_BENCH + " --memory " +
                                   memory + " --script s.txt");
}

// The data bytes of the Read rows printed after the last row that ends with
// `marker` (a plain write's report).
std::string BytesReadAfter(const std::string& out, const std::string& marker) {
    const size_t at = out.rfind(marker + "\n");
    std::string bytes;
    std::istringstream lines(at == std::string::npos ? "" : out.substr(at));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Read\t", 0) != 0) {
            continue;
        }
        std::istringstream hex(line.substr(line.find('\t', 5) + 1));
        std::string token;
        while (hex >> token) {
            bytes.push_back(
                static_cast<char>(HexDigitValue(token[0]) << 4 | HexDigitValue(token[1])));
        }
    }
    return bytes;
}

TEST(MemoryLayout, PartsAndCustomLayouts) {
    const auto part = ParseMemoryLayout("24c256");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size, 32768u);
    EXPECT_EQ(part->page, 64u);
    EXPECT_EQ(part->addressBytes, 2u);
    EXPECT_EQ(part->Pages(), 512u);
    EXPECT_EQ(ParseMemoryLayout("24C16")->Blocks(), 8u);
    EXPECT_EQ(ParseMemoryLayout("24C02")->Blocks(), 1u);
    const auto custom = ParseMemoryLayout("512,16,1");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->Blocks(), 2u);
    // The makers' names, and the parts above 64 KiB.
    for (const char* alias :
         {"24LC256", "AT24C256", "at24c256", "24AA256", "CAT24C256", "24FC256"}) {
        const auto named = ParseMemoryLayout(alias);
        ASSERT_TRUE(named) << alias;
        EXPECT_EQ(named->name, "24C256") << alias;
    }
    EXPECT_EQ(ParseMemoryLayout("M24C64")->size, 8192u);
    EXPECT_EQ(ParseMemoryLayout("24AA02")->size, 256u);
    EXPECT_EQ(ParseMemoryLayout("24C1024")->Blocks(), 2u);
    EXPECT_EQ(ParseMemoryLayout("24m02")->Blocks(), 4u);
    EXPECT_EQ(ParseMemoryLayout("24M02")->page, 256u);
    for (const char* bad : {"24C2048", "", "512,16", "512,16,3", "0,1,1", "300000,16,2",
                            "4096,16,1", "256,512,1", "x,1,1", "512,24,2", "24XY256"}) {
        const auto refused = ParseMemoryLayout(bad);
        EXPECT_FALSE(refused) << bad;
        EXPECT_FALSE(refused.Error().empty()) << bad;
    }
}

TEST(MemoryLayout, IntelHex) {
    // Data, an extended linear address, a start address, the end.
    const auto image = ParseIntelHex(
        ":03001000010203E7\r\n:020000040000FA\n:0400000500000000F7\n:01FFFF00AA57\n:00000001FF\n",
        65536);
    ASSERT_TRUE(image) << image.Error();
    EXPECT_EQ(image->First(), 0x10u);
    EXPECT_EQ(image->End(), 0x10000u);
    EXPECT_TRUE(image->named[0x12]);
    EXPECT_FALSE(image->named[0x13]);
    EXPECT_EQ(image->bytes[0x11], 0x02);
    EXPECT_EQ(image->bytes[0xFFFF], 0xAA);

    struct Case {
        const char* text;
        const char* error;
    };
    const Case bad[] = {
        {":03001000010203E8\n:00000001FF\n", "line 1: wrong checksum"},
        {":00000001FF\n:0100000000FF\n", "line 2: comes after the end record"},
        {"\n:01008000017E\n:00000001FF\n", "line 2: names addresses beyond the memory's 128 bytes"},
        {":03001000010203E7\n", "no end record"},
        {"hello\n", "line 1: is not an Intel HEX record"},
        {":0100000600F9\n:00000001FF\n", "line 1: unknown record type 6"},
    };
    for (const Case& c : bad) {
        const auto refused = ParseIntelHex(c.text, 128);
        EXPECT_FALSE(refused) << c.text;
        EXPECT_EQ(refused.Error(), c.error) << c.text;
    }
    // What mem-read writes reads back the same.
    const std::string raw = RandomBytes(300, 7);
    const auto again =
        ParseIntelHex(IntelHexText(std::vector<uint8_t>(raw.begin(), raw.end())), 300);
    ASSERT_TRUE(again) << again.Error();
    EXPECT_TRUE(std::string(again->bytes.begin(), again->bytes.end()) == raw);
    EXPECT_FALSE(RawImage(std::string(129, 'x'), 128));
    // An image that names nothing starts where it ends (found by fuzzing).
    const auto none = ParseIntelHex(":00000001FF\n", 128);
    ASSERT_TRUE(none) << none.Error();
    EXPECT_EQ(none->First(), none->End());
}

// Files by their content whatever their name, as other tools make them.
TEST(MemoryFile, ReadByContentOnce) {
    const std::string folder = Folder("files");
    const std::string hex = ":0400100001020304E2\r\n:00000001FF\r\n";
    struct Case {
        const char* name;
        std::string content;
        MemoryFormat format;
        int64_t offset;
        const char* error;  // nullptr: read, 4 bytes from 0x10 (or 0x10 + offset)
    };
    const Case cases[] = {
        {"board.eep", hex, MemoryFormat::Auto, 0, nullptr},
        {"board", "\n  \n" + hex, MemoryFormat::Auto, 0, nullptr},
        {"bom.ihx", "\xEF\xBB\xBF" + hex + "\x1A", MemoryFormat::Auto, 0, nullptr},
        {"base.hex", hex, MemoryFormat::Auto, -0x10, nullptr},
        {"forced.bin", hex, MemoryFormat::Raw, 0, nullptr},  // raw: its 44 characters
        {"empty.bin", "", MemoryFormat::Auto, 0, "names no bytes"},
        {"end.hex", ":00000001FF\n", MemoryFormat::Auto, 0, "names no bytes"},
        {"twice.hex", ":0100100001EE\n:0100100002ED\n:00000001FF\n", MemoryFormat::Auto, 0,
         "line 2: gives 0x0010 the value 0x02, but line 1 gave it 0x01"},
        {"same.hex", ":0100100001EE\n:0100100001EE\n:00000001FF\n", MemoryFormat::Auto, 0, nullptr},
        {"low.bin", "abcd", MemoryFormat::Auto, -1, "do not fit"},
        // Taken for HEX by content or name, a fault refuses it: never its text.
        {"bad.hex", ":10010000ZZ\n", MemoryFormat::Auto, 0, "line 1:"},
        {"bad.txt", "  :10010000ZZ\n", MemoryFormat::Auto, 0, "line 1:"},
        {"plain.eep", "hello\n", MemoryFormat::Auto, 0, "line 1: is not an Intel HEX record"},
        {"forced.hex", ":10010000ZZ\n", MemoryFormat::Raw, 0, nullptr},
    };
    for (const Case& c : cases) {
        Spit(folder + "/" + c.name, c.content);
        const auto image = LoadMemoryImage(folder + "/" + c.name, 256, c.format, c.offset);
        const std::string& error = image.Error();
        if (c.error != nullptr) {
            EXPECT_FALSE(image) << c.name;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            continue;
        }
        ASSERT_TRUE(image) << c.name << ": " << error;
        if (c.format == MemoryFormat::Raw) {
            EXPECT_EQ(image->NamedCount(), c.content.size()) << c.name;
            continue;
        }
        const uint32_t at = static_cast<uint32_t>(0x10 + c.offset);
        EXPECT_EQ(image->First(), at) << c.name;
        EXPECT_EQ(image->NamedCount(), std::string(c.name) == "same.hex" ? 1u : 4u) << c.name;
        EXPECT_EQ(image->bytes[at], 0x01) << c.name;
    }
    // A pipe is read once: the image is what was sent through it.
    ASSERT_EQ(std::system(("mkfifo '" + folder + "/fifo'").c_str()), 0);
    std::system(("printf 'xyz' >'" + folder + "/fifo' &").c_str());
    const auto piped = LoadMemoryImage(folder + "/fifo", 256);
    ASSERT_TRUE(piped) << piped.Error();
    EXPECT_EQ(piped->NamedCount(), 3u);

    // What mem-read writes: HEX for the suffixes other tools use.
    const std::vector<uint8_t> bytes = {1, 2};
    for (const char* name : {"a.hex", "a.IHX", "a.ihex", "a.eep"}) {
        EXPECT_EQ(MemoryFileText(name, bytes).substr(0, 1), ":") << name;
    }
    EXPECT_EQ(MemoryFileText("a.bin", bytes), std::string("\x01\x02"));
    EXPECT_EQ(MemoryFileText("a.hex", bytes, MemoryFormat::Raw), std::string("\x01\x02"));
    // The check value of the CRC-32 every summary carries.
    EXPECT_EQ(CrcText(Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9)), "CRC-32 cbf43926");
}

// A random image lands whole and reads back with plain write and read; the
// same image again writes nothing; one changed byte writes one page.
TEST(MemoryCli, WriteOnlyWhatDiffers) {
    const std::string folder = Folder("24c256");
    const std::string image = RandomBytes(32768, 1);
    std::string changed = image;
    changed[12345] = static_cast<char>(~changed[12345]);
    Spit(folder + "/img.bin", image);
    Spit(folder + "/changed.bin", changed);
    std::string script =
        "select 0xA0\nmem-write img.bin\nmem-write img.bin\n"
        "mem-write changed.bin\nmem-verify img.bin\nwrite 00 00\n";
    for (int i = 0; i < 16; ++i) {
        script += "read 1984\n";
    }
    script += "read 1024\n";
    const clirun::Result run = Cli(folder, "24C256", script);
    EXPECT_EQ(run.status, 1) << run.err;  // the verify found the changed byte
    EXPECT_NE(run.err.find("Memory: 512 of 512 pages written, 0 unchanged"), std::string::npos)
        << run.err;
    // "verified" counts what the file names; the CRC is crc32(1)'s of the file.
    const std::string crc = CrcText(Crc32(reinterpret_cast<const uint8_t*>(image.data()), 32768));
    EXPECT_NE(run.err.find("Memory: 0 of 512 pages written, 512 unchanged, 32768 bytes verified, "
                           "image " +
                           crc + "."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Memory: 1 of 512 pages written, 511 unchanged, 32768 bytes verified"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Memory: 32768 bytes verified, 1 differ, at 0x3039, file " + crc + "."),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(BytesReadAfter(run.out, "Write\tc3\ta0 00 00 ") == changed);
}

// A HEX file's gaps keep what the memory holds; a 24C16 lands in its eight
// blocks; mem-read writes raw or HEX by the suffix.
TEST(MemoryCli, HexGapsAndBlocks) {
    const std::string folder = Folder("24c16");
    const std::string image = RandomBytes(2048, 2);
    Spit(folder + "/img.bin", image);
    // Two bytes named at 0x100 and 0x7FF; everything else is a gap.
    Spit(folder + "/patch.hex", ":020100001234B7\n:0107FF0056A3\n:00000001FF\n");
    std::string script =
        "select 0xB0\nmem-write img.bin\nmem-write patch.hex\nmem-read back.hex\n"
        "mem-read back.bin\n";
    for (int block = 0; block < 8; ++block) {
        char select[32];
        std::snprintf(select, sizeof select, "select 0x%02X\n", 0xB0 + 2 * block);
        script += std::string(select) + "write 00\nread 256\n";
    }
    const clirun::Result run = Cli(folder, "24c16", script);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected = image;
    expected[0x100] = 0x12;
    expected[0x101] = 0x34;
    expected[0x7FF] = 0x56;
    EXPECT_NE(run.err.find("Memory: 2 of 128 pages written, 0 unchanged, 3 bytes verified, "),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(Slurp(folder + "/back.bin") == expected);
    const auto hex = ParseIntelHex(Slurp(folder + "/back.hex"), 2048);
    ASSERT_TRUE(hex) << hex.Error();
    EXPECT_TRUE(std::string(hex->bytes.begin(), hex->bytes.end()) == expected);
    // Each block by its own slave address, with plain write and read.
    std::string blocks;
    for (int block = 0; block < 8; ++block) {
        // The plain write of this block's address came after every memory command.
        char marker[32];
        std::snprintf(marker, sizeof marker, "\t%02x 00 ", 0xB0 + 2 * block);
        const size_t at = run.out.rfind(std::string(marker) + "\n");
        ASSERT_NE(at, std::string::npos) << block;
        // The write's rows and separator, then the read's rows and separator.
        const size_t end = run.out.find("\n\n", run.out.find("\n\n", at) + 2);
        blocks += BytesReadAfter(run.out.substr(at, end - at + 1), marker);
    }
    EXPECT_EQ(blocks.size(), expected.size());
    EXPECT_TRUE(blocks == expected);
}

// Bad files, layouts and use are refused before the bus is touched (status 2,
// nothing written); a read that cannot be written is refused too.
TEST(MemoryCli, RefusedBeforeTheBus) {
    const std::string folder = Folder("refused");
    Spit(folder + "/big.bin", std::string(257, 'x'));
    Spit(folder + "/bad.hex", ":03001000010203E8\n:00000001FF\n");
    struct Case {
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {"--memory 24C02 select 0xA0 mem-write big.bin", "more than the memory's 256"},
        {"--memory 24C02 select 0xA0 mem-verify bad.hex", "line 1: wrong checksum"},
        {"--memory 24C99 select 0xA0 mem-read x.bin", "unknown memory '24C99'"},
        {"select 0xA0 mem-read x.bin", "mem-read needs --memory PART"},
        {"--memory 24C02 select 0xA0 mem-read nofolder/x.bin", "cannot write memory file"},
    };
    for (const Case& c : cases) {
        const clirun::Result run =
            clirun::Run(folder, std::string("--bench ") + TALBUS_MEMORY_BENCH + " " + c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.arguments << "\n" << run.err;
        EXPECT_EQ(run.err.find("Status:"), std::string::npos) << c.arguments;  // never connected
    }
    // Without a slave selected: Read's message, status 1.
    const clirun::Result run = Cli(folder, "24C02", "mem-read x.bin\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Please select an I\u00B2C slave device from list."), std::string::npos)
        << run.err;
    EXPECT_EQ(std::system(("test -e '" + folder + "/x.bin'").c_str()) == 0, false);
}

// Files read once and by their content: a pipe, a FIFO, an AVR .eep image;
// an empty file proves nothing.
TEST(MemoryCli, FilesReadOnceAndByContent) {
    const std::string folder = Folder("once");
    const std::string image = RandomBytes(2048, 3);
    Spit(folder + "/img.bin", image);
    Spit(folder + "/empty.bin", "");
    Spit(folder + "/board.eep", ":0400100001020304E2\r\n:00000001FF\r\n");
    const std::string memory = std::string("--bench ") + TALBUS_MEMORY_BENCH + " --memory 24C16 ";
    // Each run has a bench of its own: the image is written in each.
    clirun::Result run = clirun::Run(
        folder, memory + "select 0xB0 mem-write img.bin mem-verify /dev/stdin <img.bin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Memory: 2048 bytes verified, all equal"), std::string::npos) << run.err;
    ASSERT_EQ(std::system(("cd '" + folder + "' && mkfifo in.fifo out.fifo").c_str()), 0);
    // Writers and readers of the FIFOs start first; the program opens each once.
    run = clirun::Run(folder,
                      memory + "select 0xB0 mem-write img.bin mem-verify in.fifo mem-read out.fifo",
                      "(cat img.bin >in.fifo &) ; (cat out.fifo >got.bin &) ;");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Memory: 2048 bytes verified, all equal"), std::string::npos) << run.err;
    for (int i = 0; i < 100 && Slurp(folder + "/got.bin").size() < 2048; ++i) {
        std::system("sleep 0.01");
    }
    EXPECT_TRUE(Slurp(folder + "/got.bin") == image);

    run = clirun::Run(folder, memory + "select 0xB0 mem-verify empty.bin");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("names no bytes"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Status:"), std::string::npos) << "the bus was touched";

    // An .eep file is Intel HEX by its content; --format raw takes its text.
    run = clirun::Run(folder, memory + "select 0xB0 mem-write board.eep");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(" 4 bytes verified, "), std::string::npos) << run.err;
    run = clirun::Run(folder, memory + "--format=raw select 0xB0 mem-verify board.eep");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Memory: 34 bytes verified, "), std::string::npos) << run.err;
    // --offset moves a file made for another base.
    run = clirun::Run(folder, memory +
                                  "--offset=0x100 select 0xB0 mem-write board.eep "
                                  "mem-read back.bin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Slurp(folder + "/back.bin").substr(0x110, 4), std::string("\x01\x02\x03\x04"));
}

// Ctrl+Z and fg in the middle of a write, with write cycles that take real
// time: the write goes on and ends well.
TEST(MemoryCli, AStoppedProcessFinishesItsWrite) {
    const std::string folder = Folder("stopped");
    Spit(folder + "/bench.json", R"({"adapters": [{"product_id": "0x1506", "serial": "S",
        "slaves": [{"address": "0x50", "size": 256, "page": 8, "write_cycle_ms": 6}]}]})");
    for (int run = 0; run < 3; ++run) {
        Spit(folder + "/img.bin", RandomBytes(256, 10 + static_cast<unsigned>(run)));
        const std::string command = "cd '" + folder + "' && (" + TALBUS_CLI_PATH +
                                    " --bench bench.json --memory 24C02 select 0xA0 mem-write "
                                    "img.bin >/dev/null 2>err.txt & pid=$!; sleep 0.0" +
                                    std::to_string(5 + 2 * run) +
                                    "; kill -STOP $pid; sleep 0.25; kill -CONT $pid; wait $pid)";
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(folder + "/err.txt");
        EXPECT_NE(Slurp(folder + "/err.txt").find("Memory: 32 of 32 pages written"),
                  std::string::npos)
            << Slurp(folder + "/err.txt");
    }
}

// A second Ctrl+C ends the program at once; no temporary file stays behind.
TEST(MemoryCli, ASecondInterruptLeavesNoTemporaryFile) {
    const std::string folder = Folder("abrupt");
    Spit(folder + "/bench.json", R"({"adapters": [{"product_id": "0x1506", "serial": "S",
        "latency_ms": 40, "slaves": [{"address": "0x50", "size": 32768, "page": 64}]}]})");
    const std::string command = "cd '" + folder + "' && (" + TALBUS_CLI_PATH +
                                " --bench bench.json --memory 24C256 select 0xA0 mem-read a.bin "
                                "mem-read b.hex --log log.csv >/dev/null 2>&1 & pid=$!; "
                                // Once its files are open (its signals are caught by
                                // then), however slowly it starts: a sanitizer's run.
                                "for i in $(seq 200); do ls -A | grep -q '^\\.talbus-' "
                                "&& break; sleep 0.05; done; sleep 0.1; "
                                "kill -INT $pid; sleep 0.02; kill -INT $pid; wait $pid)";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 130);
    const int left = std::system(("ls -A '" + folder + "' | grep -q '^\\.talbus-'").c_str());
    EXPECT_NE(left, 0) << "a temporary file stayed";
}

}  // namespace

TEST(MemoryDump, LinesAsI2cdumpShowsThem) {
    std::vector<uint8_t> bytes(32, 0xFF);
    bytes[0] = 0x41;
    bytes[1] = 0x00;
    bytes[2] = 0x1F;
    bytes[3] = 0x7E;
    const std::string text = MemoryDumpText(bytes, 0, 20);
    EXPECT_EQ(text,
              "       0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
              "0000: 41 00 1f 7e ff ff ff ff ff ff ff ff ff ff ff ff    A.?~............\n"
              "0010: ff ff ff ff XX XX XX XX XX XX XX XX XX XX XX XX    ....XXXXXXXXXXXX\n");
    std::vector<uint8_t> large(0x10010, 0x30);
    EXPECT_EQ(MemoryDumpLine(large, 0x10000, [](uint32_t) { return true; }).substr(0, 10),
              "10000: 30 ");
}
