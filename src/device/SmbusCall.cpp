/*
 * Turns an SMBus call into the plain I2C messages that make it, and brings the bytes read back
 * into the call. WireOf sizes a zeroed buffer for each read; once those are filled, TakeReads
 * copies the last message's bytes into the call. MadeWire instead rebuilds the messages of an
 * answered call, taking direction, command and written data from the call as asked and read data
 * from the answer.
 */
#include "device/SmbusCall.h"

#include <algorithm>

namespace smbus {

namespace {

// In a block call data[0] is the count and the bytes start at data[1]. The cap bounds each copy
// made from there, whatever count the caller gave.
uint8_t Count(const QvxSmbusCall& call) {
    return static_cast<uint8_t>(std::min<uint32_t>(call.data[0], kBlockMax));
}

I2CMessage Write(const QvxSmbusCall& call, std::vector<uint8_t> bytes) {
    return {static_cast<uint8_t>(call.address), false, std::move(bytes)};
}

I2CMessage Read(const QvxSmbusCall& call, size_t length) {
    return {static_cast<uint8_t>(call.address), true, std::vector<uint8_t>(length)};
}

// The block a call writes: its count, then its bytes.
std::vector<uint8_t> Block(const QvxSmbusCall& call, bool withCount) {
    // With data {2, 0xAA, 0xBB} this gives command, 2, 0xAA, 0xBB, or command, 0xAA, 0xBB without
    // the count.
    std::vector<uint8_t> bytes{call.command};
    if (withCount) {
        bytes.push_back(Count(call));
    }
    bytes.insert(bytes.end(), call.data + 1, call.data + 1 + Count(call));
    return bytes;
}

}  // namespace

// An empty list means refusal, with the reason in `why`; otherwise `why` is left untouched. A
// quick write is still one message, though it has no bytes.
std::vector<I2CMessage> WireOf(const QvxSmbusCall& call, std::string& why) {
    const bool read = call.read_write == kRead;
    switch (call.size) {
        case kQuick:
            if (read) {
                why = "this source cannot make a quick read (a read of no bytes)";
                return {};
            }
            return {Write(call, {})};
        case kByte:
            // The byte written is `command` itself; data plays no part.
            return {read ? Read(call, 1) : Write(call, {call.command})};
        case kByteData:
            if (read) {
                return {Write(call, {call.command}), Read(call, 1)};
            }
            return {Write(call, {call.command, call.data[0]})};
        case kWordData:
            if (read) {
                return {Write(call, {call.command}), Read(call, 2)};
            }
            return {Write(call, {call.command, call.data[0], call.data[1]})};
        case kProcCall:
            // Both directions happen in one call, so read_write is not consulted.
            return {Write(call, {call.command, call.data[0], call.data[1]}), Read(call, 2)};
        case kBlockData:
            if (read) {
                why = "this source cannot read a block whose length the slave gives "
                      "(an SMBus block read); read_i2c_block_data reads a known length";
                return {};
            }
            return {Write(call, Block(call, true))};
        case kBlockProcCall:
            why = "this source cannot read a block whose length the slave gives "
                  "(an SMBus block process call)";
            return {};
        case kI2cBlockData:
            if (read) {
                return {Write(call, {call.command}), Read(call, Count(call))};
            }
            return {Write(call, Block(call, false))};
        default:
            why = "no such SMBus call";
            return {};
    }
}

void TakeReads(QvxSmbusCall& call, const std::vector<I2CMessage>& wire) {
    if (wire.empty() || !wire.back().read) {
        return;
    }
    const std::vector<uint8_t>& got = wire.back().bytes;
    if (call.size == kI2cBlockData) {
        // data[0] keeps the count that was asked for; the bytes go after it.
        std::copy_n(got.begin(), std::min<size_t>(got.size(), kBlockMax), call.data + 1);
        return;
    }
    std::copy_n(got.begin(), std::min<size_t>(got.size(), sizeof call.data), call.data);
}

std::vector<I2CMessage> MadeWire(const QvxSmbusCall& asked, const QvxSmbusCall& answered) {
    const bool read = asked.read_write == kRead;
    std::vector<I2CMessage> wire;
    // WireOf refuses these two, as the length is known only from the answer, so they are built
    // here.
    if ((asked.size == kBlockData && read) || asked.size == kBlockProcCall) {
        // As long as the slave said: its count byte, then the bytes.
        wire = {asked.size == kBlockData ? Write(asked, {asked.command})
                                         : Write(asked, Block(asked, true))};
        wire.push_back({static_cast<uint8_t>(asked.address), true,
                        std::vector<uint8_t>(answered.data, answered.data + 1 + Count(answered))});
        return wire;
    }
    if (asked.size == kQuick && read) {
        return {Read(asked, 0)};
    }
    std::string why;
    wire = WireOf(asked, why);
    // The length still comes from the call as asked; only the contents come from the answer.
    if (!wire.empty() && wire.back().read) {
        std::vector<uint8_t>& bytes = wire.back().bytes;
        const uint8_t* from = asked.size == kI2cBlockData ? answered.data + 1 : answered.data;
        std::copy_n(from, bytes.size(), bytes.begin());
    }
    return wire;
}

}  // namespace smbus
