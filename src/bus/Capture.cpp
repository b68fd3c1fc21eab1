/*
 * Builds a pcap capture as byte strings: CaptureHeader makes the start of the file, CaptureRecord
 * one record for each message. CaptureRecords wraps the latter in a callback for an adapter and
 * finds the bus number through CaptureBus.
 */
#include "bus/Capture.h"

#include <algorithm>
#include <charconv>

#include "device/I2CAdapter.h"

namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond times, in the writer's order
constexpr uint32_t kSnapLength = 65535;
constexpr uint32_t kReadFlag = 0x0001;  // I2C_M_RD

// Puts the low byte first: kPcapMagic comes out as D4 C3 B2 A1, from which a reader tells the byte
// order.
void Native(std::string& out, uint32_t value, int bytes) {
    // pcap's own fields are in the order of the machine that wrote them.
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

}  // namespace

std::string CaptureHeader() {
    std::string header;
    Native(header, kPcapMagic, 4);
    Native(header, 2, 2);  // version 2.4
    Native(header, 4, 2);
    Native(header, 0, 4);  // times in UTC
    Native(header, 0, 4);
    Native(header, kSnapLength, 4);
    Native(header, kLinktypeI2cLinux, 4);
    return header;
}

std::string CaptureRecord(const CapturedMessage& message, uint8_t bus) {
    const auto sinceEpoch = message.at.time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    // The 5 is the pseudo-header, one bus byte and four flag bytes. Three message bytes give a
    // length of 8 and a record of 24 bytes. Only this captured length is capped; the second length
    // field keeps the full size.
    const size_t length = std::min<size_t>(5 + message.bytes.size(), kSnapLength);
    std::string record;
    record.reserve(16 + length);
    Native(record, static_cast<uint32_t>(micros / 1000000), 4);
    Native(record, static_cast<uint32_t>(micros % 1000000), 4);
    Native(record, static_cast<uint32_t>(length), 4);
    Native(record, static_cast<uint32_t>(5 + message.bytes.size()), 4);
    // The pseudo-header: a data record (bit 7 clear) of the bus, then the
    // message's flags, big-endian.
    record += static_cast<char>(bus & 0x7F);
    const uint32_t flags = message.read ? kReadFlag : 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        record += static_cast<char>(flags >> shift & 0xFF);
    }
    record.append(message.bytes.begin(),
                  message.bytes.begin() + static_cast<ptrdiff_t>(length - 5));
    return record;
}

uint8_t CaptureBus(const std::string& adapterName) {
    if (adapterName.rfind("i2c-", 0) != 0) {
        return 0;
    }
    unsigned number = 0;
    const char* first = adapterName.data() + 4;
    const char* last = adapterName.data() + adapterName.size();
    // The whole rest of the name must be a number: "i2c-1" gives 1, while "i2c-", "i2c-1x" and
    // "i2c-200" give 0.
    const auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last && end != first && number <= 127
               ? static_cast<uint8_t>(number)
               : 0;
}

std::function<void(CapturedMessage)> CaptureRecords(const I2CAdapter& adapter,
                                                    std::function<void(std::string)> record) {
    // The adapter is captured by reference and must outlive the returned function. `handle` and
    // `bus` persist between calls, so the name is parsed again only when the handle changes.
    return [&adapter, record = std::move(record), handle = DeviceHandle{},
            bus = uint8_t{0}](CapturedMessage message) mutable {
        if (handle != adapter.handle) {
            handle = adapter.handle;
            bus = CaptureBus(adapter.Name());
        }
        record(CaptureRecord(message, bus));
    };
}
