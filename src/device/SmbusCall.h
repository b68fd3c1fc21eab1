#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/I2CMessage.h"
#include "device/qvxlink.h"

// SMBus calls as the kernel numbers them (linux/i2c.h), and the messages each
// is on the wire.
namespace smbus {

constexpr uint8_t kWrite = 0;
constexpr uint8_t kRead = 1;
constexpr uint32_t kQuick = 0;
constexpr uint32_t kByte = 1;
constexpr uint32_t kByteData = 2;
constexpr uint32_t kWordData = 3;
constexpr uint32_t kProcCall = 4;
constexpr uint32_t kBlockData = 5;
constexpr uint32_t kBlockProcCall = 7;
constexpr uint32_t kI2cBlockData = 8;
constexpr uint32_t kBlockMax = 32;

// The I2C_FUNCS word of a source that makes SMBus calls of messages: plain
// I2C, and every call whose length the host knows beforehand (no PEC, no
// block read whose length the slave gives).
constexpr uint32_t kFuncI2c = 0x00000001;
constexpr uint32_t kFuncsOfMessages = kFuncI2c | 0x00010000 /* quick */ |
                                      0x00060000 /* byte */ | 0x00180000 /* byte data */ |
                                      0x00600000 /* word data */ | 0x00800000 /* process call */ |
                                      0x02000000 /* write block data */ |
                                      0x0c000000 /* I2C block */;

// The messages `call` is on the wire, as the kernel makes it of I2C
// transfers; reads sized, not filled. Empty when the call cannot be made of
// messages whose length the host knows (a block read, a quick read), with
// `why` saying so.
std::vector<I2CMessage> WireOf(const QvxSmbusCall& call, std::string& why);

// A call's read data from its filled wire messages.
void TakeReads(QvxSmbusCall& call, const std::vector<I2CMessage>& wire);

// The wire messages of a call a library made itself: its writes as `asked`,
// its reads filled from what it `answered` (a block read as long as the
// slave said).
std::vector<I2CMessage> MadeWire(const QvxSmbusCall& asked, const QvxSmbusCall& answered);

}  // namespace smbus
