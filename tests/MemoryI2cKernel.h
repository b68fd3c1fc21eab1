#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "i2cdev/Kernel.h"
#include "sim/SimBench.h"
#include "sim/SimFirmware.h"

// In-memory I2C buses behind the i2c-dev library's seam, with the simulator's
// slaves on them. Records every request it is given.
class MemoryI2cKernel : public i2cdev::Kernel {
public:
    struct BusSpec {
        std::string path;
        std::vector<sim::SlaveConfig> slaves = {};
        std::set<uint8_t> claimed = {};  // 7-bit addresses a kernel driver holds
        unsigned long functions = kAllFunctions;
        int openError = 0;  // -errno when the bus cannot be opened
        std::string group = "i2c";
        bool groupReadWrite = true;
        bool charDevice = true;  // false: a file such as /dev/null's stand-in
        bool answersFuncs = true;
        uint64_t device = 0;           // 0: a number of its own; the same for one bus by two paths
        std::string adapterName = {};  // the kernel's name for its adapter
    };
    struct Request {
        std::string path;
        // "funcs", "slave", "force", "write", "read" (an I2C_RDWR message),
        // "quick", "receive", "send", "read-byte-data", "read-word-data",
        // "read-i2c-block", "write-byte-data", "write-word-data", "write-i2c-block"
        std::string kind;
        uint8_t address = 0;
        uint32_t length = 0;
        int transfer = 0;  // which I2C_RDWR a message belongs to
    };
    static const unsigned long kAllFunctions;

    explicit MemoryI2cKernel(std::vector<BusSpec> buses);
    ~MemoryI2cKernel() override;  // gives the library the system's kernel back

    std::vector<Request> requests;
    int failAfter = -1;  // requests after which every ioctl fails as a bus that is gone
    bool listNothing = false;

    std::vector<Request> Traffic() const;  // the requests that reach the bus wires
    const sim::Slave* SlaveAt(size_t bus, uint8_t address) const;
    void AddBus(BusSpec spec);

    std::vector<std::string> ListBuses() override;
    int Open(const std::string& path) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    void Close(int fd) override;
    Group GroupOf(const std::string& path) override;
    uint64_t DeviceNumber(int fd) override;
    std::string AdapterName(const std::string& path) override;

    int openDescriptors = 0;

private:
    struct Bus {
        BusSpec spec;
        std::vector<sim::Slave> slaves;
        uint8_t selected = 0;
    };
    sim::Slave* Find(Bus& bus, uint8_t address);
    int Transfer(Bus& bus, void* argument);
    int Smbus(Bus& bus, void* argument);

    std::vector<Bus> buses;
    std::map<int, size_t> descriptors;  // fd to bus
    int nextFd = 100;
    int transfers = 0;
};
