#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/I2CMessage.h"

class I2CAdapter;

// A capture Wireshark reads: pcap of link type LINKTYPE_I2C_LINUX (209),
// each record a message with the kernel's I2C pseudo-header (the bus number,
// the message flags, I2C_M_RD for a read) and its bytes, the address byte
// first.
constexpr uint32_t kLinktypeI2cLinux = 209;

// The file's header, written once before the records.
std::string CaptureHeader();
// One message's record; `bus` is the kernel bus's number (0 to 127).
std::string CaptureRecord(const CapturedMessage& message, uint8_t bus);
// The bus number a capture names for an adapter: N of a kernel bus "i2c-N"
// up to 127, else 0.
uint8_t CaptureBus(const std::string& adapterName);

// What an adapter's `captured` is set to for a capture: each message as its
// record, handed to `record` (on the thread that made the transfer). The bus
// number is asked of the adapter once a connection.
std::function<void(CapturedMessage)> CaptureRecords(const I2CAdapter& adapter,
                                                    std::function<void(std::string)> record);
