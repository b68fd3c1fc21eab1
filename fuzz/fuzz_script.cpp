// Scripts and saved logs as anyone may hand them over: every line is read
// without a fault, what the grammar takes names a command of the table, the
// engine runs any shape it lets through to its end (within a budget of
// commands), expect matches exactly the bytes its pattern allows, a log is
// read into transfers whose reads hold what they say, and any text becomes
// well-formed XML text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "script/CommandTable.h"
#include "script/Expect.h"
#include "script/JunitReport.h"
#include "script/Replay.h"
#include "script/ScriptEngine.h"
#include "script/ScriptLine.h"

namespace {

// Sends the input to one of four checks, chosen by its first byte: scripts, expect patterns, saved
// logs or XML text. Script is the longest path: it parses and checks the lines, then runs the
// collected commands in a ScriptEngine over CountingHost, which touches no device. Expect builds
// bytes that must match and then spoils them, while Log and Xml test rules on what the parser or
// converter returns. Refused input is a normal outcome, and a failed Check aborts the run.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A host whose every operation only counts, and whose reads return bytes
// taken from the input.
class CountingHost : public CommandHost {
public:
    // Keeps a view, not a copy, so the text must outlive the host.
    explicit CountingHost(std::string_view bytes) : bytes(bytes) {}
    int ran = 0;
    CommandOutcome Scan(const Command&) override { return Ran(); }
    CommandOutcome Map(const Command&) override { return Ran(); }
    CommandOutcome Select(const Command&) override { return Ran(); }
    CommandOutcome Write(const Command&) override { return Ran(); }
    CommandOutcome Read(const Command&) override { return Reads(); }
    CommandOutcome History(const Command&) override { return Ran(); }
    CommandOutcome Get(const Command&) override { return Reads(); }
    CommandOutcome Set(const Command&) override { return Ran(); }
    CommandOutcome Dump(const Command&) override { return Ran(); }
    CommandOutcome Transfer(const Command&) override { return Reads(); }
    CommandOutcome MemoryRead(const Command&) override { return Ran(); }
    CommandOutcome MemoryWrite(const Command&) override { return Ran(); }
    CommandOutcome MemoryVerify(const Command&) override { return Ran(); }
    CommandOutcome MemoryFill(const Command&) override { return Ran(); }
    CommandOutcome MemoryBlank(const Command&) override { return Ran(); }
    CommandOutcome Delay(const Command&) override { return Ran(); }
    CommandOutcome Print(const Command&) override { return Ran(); }
    CommandOutcome Replay(const Command&) override { return Ran(); }
    CommandOutcome Chips(const Command&) override { return Ran(); }
    CommandOutcome Regs(const Command&) override { return Ran(); }
    CommandOutcome ExpectRange(const Command&) override { return Ran(); }
    CommandOutcome Chip(const Command&) override { return Ran(); }

private:
    CommandOutcome Ran() {
        ++ran;
        return {};
    }
    CommandOutcome Reads() {
        // Ran has already raised the counter, so the first command looks at index 1 (or 0 in a
        // one-byte text). If that byte is 'e' (101), 101 % 8 asks for 5 bytes from the start of
        // the text, fewer if the text is shorter.
        CommandOutcome outcome = Ran();
        const size_t n = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[ran % bytes.size()]) % 8;
        outcome.data =
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(n, bytes.size()));
        return outcome;
    }
    std::string_view bytes;
};

void Script(std::string_view text) {
    std::vector<Command> commands;
    ScriptShape shape;
    ScriptContext context;
    context.memory = true;
    size_t at = 0;
    int line = 0;
    bool good = true;
    // The <= lets an empty text, or the end of a text after its last newline, count as one more
    // empty line.
    while (at <= text.size() && good) {
        const size_t end = std::min(text.find('\n', at), text.size());
        Result<std::optional<Command>> parsed = ParseLine(std::string(text.substr(at, end - at)));
        // After the last line this is size + 1, which ends the loop.
        at = end + 1;
        ++line;
        if (!parsed) {
            Check(!parsed.Error().empty());
            continue;
        }
        std::optional<Command> command = parsed.Take();
        if (!command) {
            continue;
        }
        Check(FindCommand(command->name) != nullptr);
        command->line = line;
        // The shape sees a command only once CheckCommand has accepted it. The first refusal ends
        // the loop, and the return below then drops all that was collected.
        good = CheckCommand(*command, context).empty() && shape.Take(*command).empty();
        commands.push_back(*command);
    }
    if (!good || !shape.Finish().empty()) {
        return;
    }
    CountingHost host(text);
    int checks = 0;
    int steps = 0;
    // The step callback answers false from its 2000th call on, the budget that stops long loops.
    ScriptEngine engine({[&](const Command& command) { return Dispatch(host, command); },
                         [&](const Command&, const CheckResult& check) {
                             ++checks;
                             Check(!check.name.empty());
                         },
                         [&](const CommandOutcome&) { return ++steps < 2000; },
                         [](const Command&) { return std::string("s line: "); }});
    engine.Run(commands);
    // The engine's own totals must agree with the number of checks it reported through the
    // callback.
    Check(engine.Total().checksPassed + engine.Total().checksFailed == checks);
}

void Expect(std::string_view text) {
    const Result<ExpectPattern> pattern = ParseExpect(std::string(text));
    if (!pattern) {
        return;
    }
    // The shown form must itself parse and show the same again, so it is a stable spelling of the
    // pattern.
    Check(ParseExpect(pattern->shown) && ParseExpect(pattern->shown)->shown == pattern->shown);
    // Bytes the pattern allows, the free bits taken from the text.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < pattern->bytes.size(); ++i) {
        const ExpectedByte& b = pattern->bytes[i];
        // The remainder needs a text that is not empty, which the caller sees to.
        const uint8_t noise = static_cast<uint8_t>(text[i % text.size()]);
        // With value 0xA0, mask 0xF0 and noise 0x37 this gives 0xA7: the compared bits come from
        // the pattern, the free ones from the text.
        bytes.push_back(static_cast<uint8_t>((b.value & b.mask) | (noise & ~b.mask)));
    }
    Check(ExpectDifference(*pattern, bytes).empty());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (pattern->bytes[i].mask != 0) {
            std::vector<uint8_t> wrong = bytes;
            // A number and its negative share only the lowest set bit, so mask 0xF0 gives 0x10 and
            // 0xA7 becomes 0xB7. The message must then name this byte, counted from 0.
            wrong[i] ^=
                pattern->bytes[i].mask & -pattern->bytes[i].mask;  // its lowest compared bit
            Check(ExpectDifference(*pattern, wrong).find("(byte " + std::to_string(i) + ")") !=
                  std::string::npos);
            break;
        }
    }
    // One byte too many must be refused as well, even where the pattern leaves all its bits free.
    bytes.push_back(0);
    Check(!ExpectDifference(*pattern, bytes).empty());
}

void Log(std::string_view text) {
    const Result<ReplayPlan> plan = ParseReplayLog(text);
    if (!plan) {
        Check(!plan.Error().empty());
        return;
    }
    Check(plan->skippedRows >= 0);
    for (const ReplayStep& step : plan->steps) {
        // A step that reads nothing must expect nothing, and the next check then requires it to
        // write.
        Check(static_cast<size_t>(step.readCount) == step.expected.size());
        Check(step.write || step.readCount > 0);
        Check(step.rows > 0 && step.line > 1);
    }
}

// Well-formed UTF-8 without markup characters or control characters.
void Xml(std::string_view text) {
    const std::string xml = XmlText(std::string(text));
    for (size_t i = 0; i < xml.size();) {
        const unsigned char c = static_cast<unsigned char>(xml[i]);
        // Tabs and line breaks are below 0x20, so they may not appear raw either.
        Check(c >= 0x20 && c != 0x7F && c != '<' && c != '>' && c != '"' && c != '\'');
        if (c == '&') {
            const size_t semicolon = xml.find(';', i);
            // The semicolon must come at most six characters after the ampersand; in &quot; it is
            // five after.
            Check(semicolon != std::string::npos && semicolon - i <= 6);
        }
        size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // Bytes 0x80 to 0xC1 got length 2 above but cannot start a character: they are
        // continuation bytes or overlong forms.
        Check(c < 0x80 || (c >= 0xC2 && c <= 0xF4));
        Check(i + length <= xml.size());
        for (size_t k = 1; k < length; ++k) {
            Check((static_cast<unsigned char>(xml[i + k]) & 0xC0) == 0x80);
        }
        i += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            Script(text);
            break;
        case 1:
            if (!text.empty())
                Expect(text);
            break;
        case 2:
            Log(text);
            break;
        default:
            Xml(text);
            break;
    }
    return 0;
}
