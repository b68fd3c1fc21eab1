#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "device/Products.h"
#include "device/qvxlink.h"

namespace i2cdev {

// One kernel I2C bus as a Quorvex-H: takes the adapter's reports and carries
// them out on the bus, answering with the replies the adapter would give. The
// sizes and codes here are the adapter's own, written from its side of the
// wire like the simulator's.
class Bus {
public:
    static constexpr uint32_t kProductId = 0x1506;
    static constexpr uint32_t kRevision = 1;

    // `functions`: what I2C_FUNCS said; `device`: the node's device number.
    Bus(int fd, std::string path, std::string serial, unsigned long functions, uint64_t device);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    const std::string& Path() const { return path; }
    const std::string& Serial() const { return serial; }
    uint64_t Device() const { return device; }
    // Whether the kernel said the bus is gone; every later call fails.
    bool Gone() const { return gone; }

    // `noStop`: a write transfer this report ends is held for the read request
    // that follows, and both go to the bus as one combined transfer.
    uint32_t Write(uint32_t pipe, const uint8_t* report, uint32_t length, bool noStop = false);
    uint32_t Read(uint32_t pipe, uint8_t* buffer, uint32_t length);
    // Messages as one combined transfer: one I2C_RDWR, or on a bus that
    // speaks only SMBus what SMBus makes the same on the wire.
    uint32_t Transfer(QvxMessage* messages, uint32_t count, QvxTransferStatus* status);
    // One SMBus call as the kernel makes it, its errno unchanged in `call`.
    uint32_t SmbusCall(QvxSmbusCall& call);
    // What I2C_FUNCS said of the bus.
    uint32_t Functions() const { return gone ? 0 : static_cast<uint32_t>(functions); }

    // The reports of the product it plays.
    static constexpr uint32_t kReportLength = static_cast<uint32_t>(ReportSizeOf(kProductId));

private:
    using Report = std::array<uint8_t, kReportLength>;
    // Unsupported: a transfer this bus cannot make (SMBus only), never tried.
    enum class Outcome { Done, NotAcknowledged, HeldByDriver, Unsupported, Failed };

    int Ioctl(unsigned long request, void* argument);
    void Control(const uint8_t* report);
    void WriteReport(const uint8_t* report, bool noStop);
    void ReadRequest(const uint8_t* report);
    // A held write not followed by its read: made on its own, with a STOP.
    void FinishHeld();
    Outcome Combined(uint8_t address, std::vector<uint8_t>& write, uint8_t* data, uint32_t length);
    void Probe(uint8_t address);
    Outcome Select(uint8_t address);
    Outcome Transfer(uint8_t address, bool read, uint8_t* data, uint32_t length);
    Outcome Smbus(uint8_t readWrite, uint32_t size);
    Outcome SmbusTransfer(bool read, uint8_t* data, uint32_t length);
    Outcome SmbusMessages(QvxMessage* messages, uint32_t count);
    void Queue(uint8_t opcode, uint8_t flag, const uint8_t* data = nullptr, uint32_t count = 0);
    // A refusal or a probe's answer, with why in byte 2 when the adapter knows.
    void QueueAnswer(uint8_t opcode, Outcome outcome, uint8_t yes, uint8_t no);

    int fd;
    std::string path;
    std::string serial;
    unsigned long functions = 0;
    uint64_t device = 0;
    bool force = false;
    int lastError = 0;  // the errno of the last request, 0 when it was made
    bool pec = false;   // what I2C_PEC was last set to
    bool gone = false;
    bool i2cOn = false;
    uint8_t speed = 0;  // kept, though the kernel fixes the bus's speed
    std::deque<Report> pending;

    // The write transfer being gathered, from its first report to its last.
    bool inWrite = false;
    uint8_t writeAddress = 0;
    std::vector<uint8_t> gathered;
    // A write transfer ended without a STOP, waiting for its read; its reply
    // is owed until the bus has made it.
    bool holding = false;
    uint8_t heldAddress = 0;
    std::vector<uint8_t> held;
};

}  // namespace i2cdev
