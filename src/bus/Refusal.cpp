/*
 * Builds the sentences that explain a refused or failed transfer. RefusalReason holds the wording;
 * RefusalLine and FailureCause both go through it and treat an empty string as "nothing known", so
 * a new reason code needs a case only there.
 */
#include "bus/Refusal.h"

#include <cstdio>

#include "bus/BusMap.h"
#include "bus/HexText.h"
#include "device/I2CAdapter.h"
#include "device/ReportFormat.h"

std::string AddressName(uint8_t address8, AddressNaming naming) {
    if (naming == AddressNaming::EightBit) {
        return FormatAddress(address8);
    }
    char text[8];
    // The 7-bit form drops the lowest bit: 0x92 becomes 0x49.
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(address8 >> 1));
    return text;
}

std::string RefusalReason(uint8_t refusal, const std::string& address, const std::string& bus) {
    switch (refusal) {
        case report::kReasonHeldByDriver:
            return address + " is " + kHeldByDriverText + ".";
        case report::kReasonSmbusOnly:
            return bus + " cannot make I2C transfers (SMBus only).";
        default:
            return {};
    }
}

std::string RefusalLine(uint8_t refusal, uint8_t address8, const std::string& bus) {
    const std::string reason =
        RefusalReason(refusal,
                      FormatAddress(address8) + " (7-bit " +
                          FormatAddress(static_cast<uint8_t>(address8 >> 1)) + ")",
                      bus);
    // The line break comes only with a reason, so callers can append the result unconditionally.
    return reason.empty() ? reason : "\n" + reason;
}

std::string FailureCause(const MessageTransfer& transfer, const std::string& address,
                         const std::string& bus) {
    if (!transfer.Refused()) {
        return {};
    }
    // A refusal without a known reason code counts as a missing acknowledge.
    const std::string reason = RefusalReason(transfer.refusal, address, bus);
    return reason.empty() ? address + " did not acknowledge." : reason;
}
