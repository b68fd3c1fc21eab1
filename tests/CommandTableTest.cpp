/*
 * Checks the command table from three sides: a word reaches the matching CommandHost operation,
 * the parser, script grammar and help accept the same words, and unfit commands are refused before
 * a host runs them. RecordingHost notes what Dispatch called. The second test walks CommandRows()
 * itself, so a new row is covered there as long as the sample text suits it. CheckCommand takes a
 * command and a ScriptContext and answers with an error text, empty when the command may run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "script/CommandTable.h"
#include "script/ScriptLine.h"

namespace {

// Records which operation ran, and answers with a distinct outcome for each.
class RecordingHost : public CommandHost {
public:
    // One entry for each operation run, such as "MemoryRead t". Its size also numbers the
    // outcomes.
    std::vector<std::string> ran;

    CommandOutcome Scan(const Command& c) override { return Ran("Scan", c); }
    CommandOutcome Map(const Command& c) override { return Ran("Map", c); }
    CommandOutcome Select(const Command& c) override { return Ran("Select", c); }
    CommandOutcome Write(const Command& c) override { return Ran("Write", c); }
    CommandOutcome Read(const Command& c) override { return Ran("Read", c); }
    CommandOutcome History(const Command& c) override { return Ran("History", c); }
    CommandOutcome Get(const Command& c) override { return Ran("Get", c); }
    CommandOutcome Set(const Command& c) override { return Ran("Set", c); }
    CommandOutcome Dump(const Command& c) override { return Ran("Dump", c); }
    CommandOutcome Transfer(const Command& c) override { return Ran("Transfer", c); }
    CommandOutcome MemoryRead(const Command& c) override { return Ran("MemoryRead", c); }
    CommandOutcome MemoryWrite(const Command& c) override { return Ran("MemoryWrite", c); }
    CommandOutcome MemoryVerify(const Command& c) override { return Ran("MemoryVerify", c); }
    CommandOutcome MemoryFill(const Command& c) override { return Ran("MemoryFill", c); }
    CommandOutcome MemoryBlank(const Command& c) override { return Ran("MemoryBlank", c); }
    CommandOutcome Delay(const Command& c) override { return Ran("Delay", c); }
    CommandOutcome Print(const Command& c) override { return Ran("Print", c); }
    CommandOutcome Replay(const Command& c) override { return Ran("Replay", c); }
    CommandOutcome Chips(const Command& c) override { return Ran("Chips", c); }
    CommandOutcome Regs(const Command& c) override { return Ran("Regs", c); }
    CommandOutcome ExpectRange(const Command& c) override { return Ran("ExpectRange", c); }
    CommandOutcome Chip(const Command& c) override { return Ran("Chip", c); }

private:
    // The entry is added before the size is read, so the first call answers with messages 1 and
    // the next with 2. A Dispatch that dropped the host's outcome or called the host twice would
    // show a wrong number.
    CommandOutcome Ran(const char* what, const Command& command) {
        ran.push_back(std::string(what) + " " + command.text);
        CommandOutcome outcome;
        outcome.messages = static_cast<int>(ran.size());
        return outcome;
    }
};

TEST(CommandTable, EachWordRunsItsOwnOperationAndReturnsItsOutcome) {
    const std::vector<std::pair<std::string, std::string>> words = {{"scan", "Scan"},
                                                                    {"map", "Map"},
                                                                    {"select", "Select"},
                                                                    {"write", "Write"},
                                                                    {"read", "Read"},
                                                                    {"history", "History"},
                                                                    {"get", "Get"},
                                                                    {"set", "Set"},
                                                                    {"dump", "Dump"},
                                                                    {"transfer", "Transfer"},
                                                                    {"mem-read", "MemoryRead"},
                                                                    {"mem-write", "MemoryWrite"},
                                                                    {"mem-verify", "MemoryVerify"},
                                                                    {"mem-fill", "MemoryFill"},
                                                                    {"mem-blank", "MemoryBlank"},
                                                                    {"delay", "Delay"},
                                                                    {"print", "Print"},
                                                                    {"replay", "Replay"},
                                                                    {"chips", "Chips"},
                                                                    {"regs", "Regs"},
                                                                    {"expect-range", "ExpectRange"},
                                                                    {"chip", "Chip"}};
    // The rest are the script engine's own.
    const size_t hosted = std::count_if(CommandRows().begin(), CommandRows().end(),
                                        [](const CommandRow& row) { return row.run != nullptr; });
    // A row that gains a run function without a line in words fails here. The loop below visits
    // words, not rows, and would miss it.
    ASSERT_EQ(hosted, words.size());
    RecordingHost host;
    for (size_t i = 0; i < words.size(); ++i) {
        const CommandOutcome outcome = Dispatch(host, {words[i].first, "t"});
        EXPECT_EQ(host.ran.back(), words[i].second + " t");
        EXPECT_EQ(outcome.messages, static_cast<int>(i + 1));
    }
    // A word the table does not have, here a misspelt scan, gives an outcome that has not failed,
    // and so do the engine's own words. The size check at the end shows that none of them reached
    // the host.
    EXPECT_FALSE(Dispatch(host, {"sacn", ""}).Failed());
    for (const char* own : {"expect", "repeat", "end"}) {
        EXPECT_FALSE(Dispatch(host, {own, "1"}).Failed()) << own;
    }
    EXPECT_EQ(host.ran.size(), words.size());
}

// The argument parser, the script grammar and the help read one table: a
// word the table has is taken everywhere, with the text its row asks for.
TEST(CommandTable, ParserScriptAndHelpAgreeWithTheRows) {
    const std::string usage = Usage();
    for (const CommandRow& row : CommandRows()) {
        SCOPED_TRACE(row.word);
        // The synopsis must start a help line, indented by two, and end at a space or line break.
        // Otherwise a synopsis of chip would be satisfied by a line for chips.
        const std::string named = std::string("\n  ") + row.synopsis;
        EXPECT_TRUE(usage.find(named + " ") != std::string::npos ||
                    usage.find(named + "\n") != std::string::npos);

        const auto bare = ParseLine(row.word);
        // A word alone is an error just for rows that need a text. A successful parse can still
        // hold no command, hence the inner check before the name is read.
        EXPECT_EQ(bare.Ok(), row.text != TextUse::Needs) << bare.Error();
        EXPECT_TRUE(!bare || (*bare && (*bare)->name == row.word));
        // A text each row takes: a byte, or a dump's mode.
        const std::string word = row.word;
        // Words with their own text format get a sample that passes it; the others share 0xFF.
        const std::string text = word == "dump"                        ? "w"
                                 : word == "delay" || word == "repeat" ? "25"
                                 : word == "transfer"                  ? "r1@0x50"
                                 : word == "chips"                     ? "0x48"
                                 : word == "chip"                      ? "lm75"
                                 : word == "expect-range"              ? "temperature 1 2"
                                                                       : "0xFF";
        const auto given = ParseLine(std::string(row.word) + " \"" + text + "\"");
        EXPECT_EQ(given.Ok(), row.text != TextUse::None) << given.Error();
        EXPECT_TRUE(!given || (*given)->text == text);

        Options options;
        // Where the script's shape asks for it: a read before, an end after.
        std::vector<std::string> args = {"--memory", "24C02", "--chip", "lm75@0x48"};
        if (word == "expect") {
            args.insert(args.end(), {"read", "1"});
        }
        args.insert(args.end(), {row.word, text});
        if (word == "repeat") {
            args.push_back("end");
        }
        const std::optional<std::string> parsed = ParseArguments(args, options);
        if (row.text == TextUse::None) {
            // After a word without text the argument parser takes 0xFF as the next command and
            // reports it as unknown. value_or turns a missing error into an empty string, which
            // fails the comparison.
            EXPECT_EQ(parsed.value_or(""), "unknown command '" + text + "'");
        } else {
            EXPECT_FALSE(parsed) << *parsed;
            ASSERT_FALSE(options.commands.empty());
            // Counted from the end, since a read may come before the word. For repeat the list
            // ends in repeat, end, so the word tested is at size minus 2; otherwise it is the
            // last. The assertion above keeps the subtraction from wrapping on an empty list.
            const size_t at = options.commands.size() - (word == "repeat" ? 2 : 1);
            EXPECT_EQ(options.commands[at].text, text);
        }
    }
}

TEST(CommandTable, ChecksBeforeTheBus) {
    struct Case {
        Command command;
        ScriptContext context;
        std::string error;
    };
    ScriptContext memory;
    memory.memory = true;
    ScriptContext kernel;
    kernel.kernelBuses = true;
    // 0x50 lies within these limits and so does 0x28, its 7-bit value when read as an 8-bit
    // address, so both readings are possible. 0xA0 lies above 0x77 and passes without a question.
    kernel.firstProbed = 0x08;
    kernel.lastProbed = 0x77;
    ScriptContext sevenBit;
    sevenBit.kernelBuses = true;
    sevenBit.addresses = AddressForm::SevenBit;
    // 0x100 is 256, one more than a byte holds. The hint's numbers come from a shift by one bit:
    // 0x50 doubled is 0xA0, halved it is 0x28. Stating the form, as sevenBit does, settles the
    // question for the same select.
    const Case cases[] = {
        {{"mem-blank", ""}, {}, "mem-blank needs --memory PART"},
        {{"mem-blank", ""}, memory, ""},
        {{"mem-fill", "0x100"}, memory, "mem-fill 0x100: a byte, such as 0xFF or 0"},
        {{"select", "0x50"},
         kernel,
         "select 0x50: add --7bit for 7-bit 0x50 (8-bit 0xA0), or --8bit for 8-bit 0x50 "
         "(7-bit 0x28)"},
        {{"select", "0x50"}, sevenBit, ""},
        {{"select", "0xA0"}, kernel, ""},
        {{"select", "0x50"}, {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckCommand(c.command, c.context), c.error) << c.command.text;
    }
}

}  // namespace
