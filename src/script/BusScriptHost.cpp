#include "script/BusScriptHost.h"

#include "bus/TransferCommand.h"

#include "bus/BusMap.h"
#include "bus/HexText.h"
#include "bus/Messages.h"
#include "device/I2CAdapter.h"
#include "script/Replay.h"
#include "text/ShownText.h"

void BusScriptHost::OutputLines(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        ports.output(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
}

BusScriptHost::BusScriptHost(Ports ports)
    : ports(std::move(ports)),
      registers(this->ports.adapter, this->ports.form, this->ports.messages,
                this->ports.context.regBytes) {
    registers.NameAddresses(this->ports.context.addresses == AddressForm::SevenBit
                                ? AddressNaming::SevenBit
                                : AddressNaming::EightBit);
}

void BusScriptHost::ReadStarts() const {
    if (ports.readStarts) {
        ports.readStarts();
    }
}

CommandOutcome BusScriptHost::Tell(const std::string& text) {
    ports.messages.ShowMessage(text, kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
    CommandOutcome outcome;
    outcome.messages = 1;
    return outcome;
}

CommandOutcome BusScriptHost::NoMemory(const Command& command) {
    return Tell(command.name + ": scripts in the window leave memories to Tools > Memory...");
}

CommandOutcome BusScriptHost::Scan(const Command&) {
    return ports.commands.Search();
}

CommandOutcome BusScriptHost::Map(const Command&) {
    const CommandOutcome outcome = ports.commands.Search();
    OutputLines(BusMapGrid(ports.commands.LastScan(ports.firstProbed, ports.lastProbed)));
    return outcome;
}

CommandOutcome BusScriptHost::Select(const Command& command) {
    // The entry of the same address, however its text is written; 7-bit with
    // --7bit (the entries keep their 8-bit texts: 0x50 selects "0xA0").
    std::optional<unsigned> wanted = SelectValue(command.text, ports.context);
    if (ports.context.addresses == AddressForm::SevenBit) {
        wanted = wanted && *wanted <= 0x7F ? std::optional<unsigned>(*wanted << 1) : std::nullopt;
    }
    int entries = 0;
    for (std::string entry; entries < 256 && !(entry = ports.form.SlaveText(entries)).empty();
         ++entries) {
        if (wanted && AddressValue(entry) == wanted) {
            ports.form.SelectSlave(entries);
            ports.commands.OnCbnSelchangeSlave();
            return {};
        }
    }
    if (ports.context.noScan) {
        // No scan made the list: the address goes into it, as a scan would
        // have put it there.
        if (const Result<uint8_t> address = UnscannedAddress(command.text, ports.context)) {
            ports.form.AddSlave(FormatAddress(*address));
            ports.form.SelectSlave(entries);
            ports.commands.OnCbnSelchangeSlave();
            return {};
        }
    }
    // Nothing stays selected: what follows must not reach the slave selected
    // before.
    ports.form.SelectSlave(-1);
    return Tell("The slave list has no entry " + ShownText(command.text) + ".");
}

CommandOutcome BusScriptHost::Write(const Command& command) {
    return ports.commands.Send(command.text);
}

CommandOutcome BusScriptHost::Read(const Command& command) {
    ReadStarts();
    return ports.commands.Read(command.text);
}

CommandOutcome BusScriptHost::History(const Command&) {
    return {};  // the history list is in view beside the log
}

CommandOutcome BusScriptHost::Get(const Command& command) {
    CommandOutcome outcome;
    const Result<RegisterGet> get = ParseRegisterGet(command.text, ports.context.regBytes);
    const std::optional<uint8_t> slave =
        get ? ports.commands.SlaveForRead(outcome) : std::optional<uint8_t>();
    if (slave) {
        ReadStarts();
        outcome.data = registers.Get(*slave, *get, outcome);
        if (outcome.data) {
            ports.output(RegisterGetText(*get, *outcome.data));
        }
    }
    return outcome;
}

CommandOutcome BusScriptHost::Set(const Command& command) {
    CommandOutcome outcome;
    const Result<RegisterSet> set = ParseRegisterSet(command.text, ports.context.regBytes);
    const std::optional<uint8_t> slave =
        set ? ports.commands.SlaveForRead(outcome) : std::optional<uint8_t>();
    if (slave) {
        registers.Set(*slave, *set, ports.readBack, outcome);
    }
    return outcome;
}

CommandOutcome BusScriptHost::Dump(const Command& command) {
    CommandOutcome outcome;
    const Result<RegisterDump> dump = ParseRegisterDump(command.text, ports.context.regBytes);
    const std::optional<uint8_t> slave =
        dump ? ports.commands.SlaveForRead(outcome) : std::optional<uint8_t>();
    if (slave) {
        const auto values = registers.Dump(*slave, *dump);
        if (!registers.DumpFailure().empty()) {
            outcome += Tell(registers.DumpFailure());
            return outcome;
        }
        OutputLines(RegisterDumpText(*dump, values, ports.context.regBytes));
    }
    return outcome;
}

CommandOutcome BusScriptHost::Transfer(const Command& command) {
    ReadStarts();
    TransferRun run = RunTransfer(ports.adapter, ports.form, ports.messages, command.text);
    OutputLines(run.readLines);
    return std::move(run.outcome);
}

CommandOutcome BusScriptHost::Delay(const Command& command) {
    WaitDelay(command, [this] { return ports.adapter.CancelAsked(); });
    return {};
}

CommandOutcome BusScriptHost::Print(const Command& command) {
    ports.output(command.text);
    return {};
}

CommandOutcome BusScriptHost::Replay(const Command& command) {
    // Read here, on the runner: a long log keeps the window free.
    const Result<ReplayPlan> plan = LoadReplayLog(command.text);
    if (!plan) {
        return Tell(plan.Error());
    }
    const std::string logName = ShownName(command.text);
    LogReplay replay(ports.adapter, ports.form, ports.messages);
    const LogReplay::Run run{*plan, logName, false, ports.replayChecked, ports.readStarts};
    int skipped = 0;
    CommandOutcome outcome = replay.Replay(run, skipped);
    if (const std::string note = SkippedNote(logName, skipped); !note.empty()) {
        ports.output("Note: " + note);
    }
    return outcome;
}

std::string CheckWindowCommand(const Command& command, const ScriptContext& context) {
    const CommandRow* row = FindCommand(command.name);
    if (row != nullptr && row->needsMemory) {
        return command.name + ": scripts in the window leave memories to Tools > Memory...";
    }
    return CheckScriptLine(command, context);
}
