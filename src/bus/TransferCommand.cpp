/*
 * Runs one textual transfer from parsing to result: the text becomes adapter messages, the adapter
 * makes them as one transfer, and its reports are logged whether or not it succeeded. A failure is
 * turned into one sentence and shown; a success yields the printed read lines and the last read's
 * bytes.
 */
#include "bus/TransferCommand.h"

#include "bus/BusForm.h"
#include "bus/Messages.h"
#include "bus/Refusal.h"
#include "bus/TransferRows.h"
#include "bus/TransferText.h"
#include "device/I2CAdapter.h"

namespace {

// AddressName is given the address in its eight-bit form, so 0x50 is passed as 0xA0.
std::string Named(uint8_t address7) {
    return AddressName(static_cast<uint8_t>(address7 << 1), AddressNaming::SevenBit);
}

// Why the transfer did not happen whole, in a sentence; empty for a cancel.
std::string Cause(const MessageTransfer& done, const std::vector<I2CMessage>& messages,
                  const std::string& bus) {
    if (done.cancelled) {
        return {};
    }
    if (!done.cannot.empty()) {
        return "This transfer cannot be made: " + done.cannot + ".";
    }
    if (done.failed) {
        return "The transfer failed: the adapter did not answer.";
    }
    if (done.refusal != 0) {
        // The clamp keeps the index on an existing message; it relies on the list not being empty.
        const size_t at = std::min(done.refusedMessage, messages.size() - 1);
        return RefusalReason(done.refusal, Named(messages[at].address), bus);
    }
    std::string unknown;
    // A fate that pins down the failing message returns at once, even after vaguer ones were
    // gathered. Plain NotAcknowledged fates only collect addresses, each listed once, so two
    // messages to the same slave still give a definite sentence.
    for (size_t i = 0; i < messages.size(); ++i) {
        const MessageOutcome& outcome = done.outcomes[i];
        const std::string address = Named(messages[i].address);
        switch (outcome.fate) {
            case MessageFate::AddressNotAcknowledged:
                return address + " did not acknowledge.";
            case MessageFate::DataNotAcknowledged:
                return address + " did not acknowledge byte " + std::to_string(outcome.byte) +
                       " of message " + std::to_string(i) + ".";
            case MessageFate::NotAcknowledged:
                if (unknown.find(address) == std::string::npos) {
                    unknown += (unknown.empty() ? "" : ", ") + address;
                }
                break;
            default:
                break;
        }
    }
    if (unknown.empty()) {
        return "The transfer failed.";
    }
    // A comma means more than one address was gathered, so no single slave can be blamed.
    return unknown.find(',') == std::string::npos
               ? unknown + " did not acknowledge."
               : "A slave did not acknowledge (the bus does not say which of " + unknown + ").";
}

}  // namespace

TransferRun RunTransfer(I2CAdapter& adapter, TransferLogSink& form, MessagePort& messages,
                        std::string_view text) {
    TransferRun run;
    const auto tell = [&](const std::string& line) {
        ++run.outcome.messages;
        messages.ShowMessage(line, kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
    };
    Result<std::vector<TransferMessage>> parsed = ParseTransferText(text);
    if (!parsed) {
        tell("transfer: " + parsed.Error());
        return run;
    }
    std::vector<I2CMessage> wanted;
    for (const TransferMessage& message : *parsed) {
        // A read message starts with a buffer of the wanted length, a write with its data.
        wanted.push_back({message.address, message.read,
                          message.read ? std::vector<uint8_t>(message.length) : message.data});
    }
    const MessageTransfer done = adapter.Transfer(wanted);
    LogReports(form, done);
    if (!done.made) {
        const std::string cause = Cause(done, wanted, adapter.Name());
        // An empty cause is a cancel, which ends the run without a message.
        if (!cause.empty()) {
            tell(cause);
        }
        return run;
    }
    std::vector<std::vector<uint8_t>> reads;
    // The buffers are collected after the transfer and in message order, so they line up with the
    // parsed reads.
    for (const I2CMessage& message : wanted) {
        if (message.read) {
            reads.push_back(message.bytes);
        }
    }
    run.readLines = TransferReadLines(*parsed, reads);
    if (!reads.empty()) {
        run.outcome.data = reads.back();
    }
    return run;
}
