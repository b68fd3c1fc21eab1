#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bus/BusMap.h"
#include "bus/CommandOutcome.h"
#include "bus/Messages.h"

class BusForm;
class I2CAdapter;

// The Send, Read and scan commands of the form, over its adapter.
class BusCommands {
public:
    BusCommands(I2CAdapter& adapter, BusForm& form, MessagePort& messages)
        : adapter(adapter), form(form), messages(&messages) {}

    // The form's handlers; each runs its command below.
    void OnBnClickedSend() { Send(); }
    void OnBnClickedRead() { Read(); }
    void OnBnClickedSearch() { Search(); }
    void OnCbnSelchangeSlave();

    // The commands, with what they did: of the form's texts, or of a text
    // given (a script's).
    CommandOutcome Send();
    CommandOutcome Send(const std::string& text);
    CommandOutcome Read();
    CommandOutcome Read(const std::string& count);
    CommandOutcome Search();

    // The last scan at a glance; `firstProbed` to `lastProbed` are the 7-bit
    // addresses the source probes on the bus at all.
    BusMap LastScan(int firstProbed, int lastProbed) const;

    // The selected entry's address, for a command that reads from it; without
    // one, Read's message and nothing (counted in `outcome`).
    std::optional<uint8_t> SlaveForRead(CommandOutcome& outcome);

    // The 8-bit address of the selected slave entry; only while one is selected.
    uint8_t GetSelectedSlaveAddress() const;

    // Where the message boxes go from now on.
    void SetMessagePort(MessagePort& port) { messages = &port; }

private:
    // The selected entry's address, read once and passed on from here (the
    // adapter's form field follows it); without one, the message is shown.
    std::optional<uint8_t> SelectedSlave(const char* noSlaveText, CommandOutcome& outcome);
    void Tell(CommandOutcome& outcome, const std::string& text,
              MessageIcon icon = MessageIcon::Error);
    // The adapter's steps shown as "<what> N of M" while it works.
    void ShowSteps(const char* what);

    I2CAdapter& adapter;
    BusForm& form;
    MessagePort* messages;
    std::vector<uint8_t> scanFound;  // 8-bit addresses
    std::vector<uint8_t> scanHeld;   // 7-bit addresses a kernel driver holds
    int scanProbed = 0;
};
