// The i2c-dev device library over a kernel whose every answer comes from the
// fuzz input: bus lists, open results, functionality masks, claims, transfer
// and SMBus results, the bytes read. Every request must be well formed and
// within its buffers (AddressSanitizer watches), every descriptor opened must
// be closed once, and the library must end with none open.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "device/I2CAdapter.h"
#include "i2cdev/I2cDevLibrary.h"
#include "i2cdev/Kernel.h"

namespace {

// Drives the device library through its function table, first directly and then through an
// I2CAdapter, while FuzzKernel stands in for the operating system below it. The driver's choices
// and the kernel's answers are drawn from this one shared input, so the order of calls decides
// which byte means what. A run installs the kernel, searches twice, checks handles and serials,
// performs up to seven random steps on one bus, closes, and then looks for descriptors still open.
// A broken rule ends in abort, which the fuzzer reports as a crash.
FuzzInput input;

// Picks one of eight results, so a byte of 9 gives index 1, -ENXIO. Used-up input reads as 0 and
// picks success.
int ErrorFromInput() {
    static const int errors[] = {0,          -ENXIO,  -EREMOTEIO,  -EIO,
                                 -ETIMEDOUT, -ENODEV, -EOPNOTSUPP, -EAGAIN};
    return errors[input.Next() % std::size(errors)];
}

class FuzzKernel : public i2cdev::Kernel {
public:
    // Descriptors handed out and not yet closed; Close, Ioctl and DeviceNumber abort on one that
    // is not in here.
    std::set<int> open;
    // Counts up without reusing a number, so a call on a closed descriptor is caught even after
    // another bus has been opened.
    int next = 10;

    std::vector<std::string> ListBuses() override {
        std::vector<std::string> paths;
        const int count = input.Next() % 4;
        for (int i = 0; i < count; ++i) {
            // Up to three picks from six names, so one list can hold the same path twice or be out
            // of order.
            paths.push_back("/dev/i2c-" + std::to_string(input.Next() % 6));
        }
        return paths;
    }
    int Open(const std::string&) override {
        // Used-up input gives 0 here, so from then on opening fails.
        if (input.Next() % 5 == 0) {
            return -EACCES;
        }
        open.insert(next);
        return next++;
    }
    void Close(int fd) override {
        if (open.erase(fd) != 1) {
            std::abort();  // closed twice, or never opened
        }
    }
    Group GroupOf(const std::string&) override { return {"i2c", input.Next() % 2 == 0}; }
    // Now and then no character device, or the number of a bus already open.
    uint64_t DeviceNumber(int fd) override {
        if (open.count(fd) == 0) {
            std::abort();
        }
        const uint8_t pick = input.Next() % 8;
        // Two descriptors that both draw 1 look like the same bus. The usual answer, fd + 1,
        // starts at 11 and so cannot collide with 0 or 1.
        return pick == 0 ? 0 : pick == 1 ? 1 : static_cast<uint64_t>(fd) + 1;
    }

    int Ioctl(int fd, unsigned long request, void* argument) override {
        if (open.count(fd) == 0) {
            std::abort();
        }
        switch (request) {
            case I2C_FUNCS:
                *static_cast<unsigned long*>(argument) = input.Next32();
                // The mask is stored even when the call then fails; seven of the eight picks count
                // as success.
                return ErrorFromInput() == -ENODEV ? -ENODEV : 0;
            case I2C_SLAVE:
            case I2C_SLAVE_FORCE: {
                // For these two requests the address is the argument's own value, not something it
                // points to.
                const auto address = reinterpret_cast<uintptr_t>(argument);
                if (address > 0x7F) {
                    std::abort();
                }
                const uint8_t choice = input.Next();
                return choice < 200 ? 0 : (choice < 230 ? -EBUSY : -ENODEV);
            }
            case I2C_RDWR:
                return Transfer(static_cast<i2c_rdwr_ioctl_data*>(argument));
            case I2C_SMBUS:
                return Smbus(static_cast<i2c_smbus_ioctl_data*>(argument));
            default:
                std::abort();  // the library makes no other request
        }
    }

private:
    // One message, or two for a register read (a write, then a read).
    static int Transfer(i2c_rdwr_ioctl_data* request) {
        if (request == nullptr || request->nmsgs < 1 || request->nmsgs > 2 ||
            request->msgs == nullptr) {
            std::abort();
        }
        for (uint32_t m = 0; m < request->nmsgs; ++m) {
            i2c_msg& message = request->msgs[m];
            // In a pair, the first message must be a write and the second a read: at m == 0 a set
            // I2C_M_RD compares true with false and aborts. A single message may go either way.
            if (message.len > 8192 || message.addr > 0x7F ||
                (message.len > 0 && message.buf == nullptr) ||
                (request->nmsgs == 2 && ((message.flags & I2C_M_RD) != 0) != (m == 1))) {
                std::abort();
            }
            for (uint32_t i = 0; i < message.len; ++i) {
                if ((message.flags & I2C_M_RD) != 0) {
                    // The buffer is filled before the result is chosen, so a transfer that then
                    // fails has still written to it.
                    message.buf[i] = input.Next();
                } else {
                    // The volatile read cannot be optimised away, so AddressSanitizer sees each
                    // byte of the message being touched.
                    volatile uint8_t touch = message.buf[i];
                    (void)touch;
                }
            }
        }
        const int error = ErrorFromInput();
        // I2C_RDWR reports success as the number of messages done, not as 0.
        return error == 0 ? static_cast<int>(request->nmsgs) : error;
    }

    // The scan's quick writes and received bytes, and on a bus that speaks
    // only SMBus the transfers that stand in for plain ones.
    static int Smbus(i2c_smbus_ioctl_data* request) {
        if (request == nullptr) {
            std::abort();
        }
        const bool read = request->read_write == I2C_SMBUS_READ;
        switch (request->size) {
            case I2C_SMBUS_QUICK:
                if (read) {
                    std::abort();
                }
                break;
            case I2C_SMBUS_BYTE:
                // A byte write carries its value in the command field, so it needs no data
                // pointer.
                if (read && request->data == nullptr) {
                    std::abort();
                }
                if (read) {
                    request->data->byte = input.Next();
                }
                break;
            case I2C_SMBUS_BYTE_DATA:
            case I2C_SMBUS_WORD_DATA:
                if (request->data == nullptr) {
                    std::abort();
                }
                if (read) {
                    // Both sizes fill the word: data is a union, and its word overlaps the byte
                    // that a byte read looks at.
                    request->data->word = static_cast<__u16>(input.Next() | input.Next() << 8);
                }
                break;
            case I2C_SMBUS_I2C_BLOCK_DATA:
                // Element 0 holds the length, 1 to I2C_SMBUS_BLOCK_MAX, also for a read; the bytes
                // themselves start at element 1.
                if (request->data == nullptr || request->data->block[0] == 0 ||
                    request->data->block[0] > I2C_SMBUS_BLOCK_MAX) {
                    std::abort();
                }
                for (int i = 1; read && i <= request->data->block[0]; ++i) {
                    request->data->block[i] = input.Next();
                }
                break;
            default:
                std::abort();
        }
        // Success is 0 here, unlike in Transfer, which returns a message count.
        return ErrorFromInput();
    }
};

const QvxFunctions& kFunctions = i2cdev::Functions();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = FuzzInput{data, size, 0};
    FuzzKernel kernel;
    i2cdev::UseKernel(&kernel);
    i2cdev::NoBusReason();

    kFunctions.openAll();
    std::vector<QvxHandle> opened;
    // Devices are numbered from 1, so the last valid number equals the count.
    for (uint32_t n = 1; n <= kFunctions.deviceCount(); ++n) {
        opened.push_back(kFunctions.deviceAt(n));
    }
    // Searching again keeps what is open: every handle stays good.
    const QvxHandle first = kFunctions.openAll();
    for (QvxHandle h : opened) {
        if (kFunctions.productId(h) != 0x1506) {
            std::abort();
        }
    }
    const uint32_t count = kFunctions.deviceCount();
    for (uint32_t n = 1; n <= count; ++n) {
        uint16_t serial[64] = {};
        // The buffer starts zeroed, so a nonzero element 9 means that a serial of at most nine
        // characters was left without its terminator.
        if (kFunctions.serial(kFunctions.deviceAt(n), serial) > 9 || serial[9] != 0) {
            std::abort();
        }
    }
    // The remainder plus 1 stays within 1 to count; testing count first avoids a division by zero.
    const QvxHandle bus = count > 0 ? kFunctions.deviceAt(1 + input.Next() % count) : nullptr;
    if (bus != nullptr) {
        I2CAdapter adapter(kFunctions);
        adapter.handle = bus;
        kFunctions.setTimeout(bus, kReadTimeoutMs);
        I2CAdapter::EnableI2C(kFunctions, bus, input.Next() % 5);
        for (int step = input.Next() % 8; step > 0; --step) {
            switch (input.Next() % 5) {
                case 0: {
                    FoundAddresses found{};
                    adapter.ProbeBus(found);
                    break;
                }
                case 1:
                    adapter.slaveAddress = input.Next() & 0xFE;
                    // Gives 1 to 1100 bytes; the remainder is taken before the 1 is added.
                    adapter.byteCount = 1 + (input.Next() | input.Next() << 8) % 1100;
                    adapter.WriteTransfer();
                    break;
                case 2:
                    adapter.slaveAddress = input.Next() & 0xFE;
                    adapter.ReadTransfer(static_cast<int32_t>(input.Next() | input.Next() << 8));
                    break;
                case 3: {
                    // A register read: the write held for a repeated start.
                    std::vector<uint8_t> pointer(input.Next() % 4);
                    for (uint8_t& byte : pointer) {
                        byte = input.Next();
                    }
                    adapter.WriteRead(input.Next() & 0xFE, pointer,
                                      static_cast<int32_t>(input.Next() % 70));
                    break;
                }
                default: {
                    // A report of any content, as another program might write it.
                    uint8_t report[64];
                    for (uint8_t& byte : report) {
                        byte = input.Next();
                    }
                    kFunctions.write(bus, 2, report, 64);
                    uint8_t reply[64];
                    // Takes replies until one is not a full 64 bytes, so the next step does not
                    // start with leftovers from this report.
                    while (kFunctions.read(bus, 2, reply, 64) == 64) {
                    }
                    break;
                }
            }
        }
        I2CAdapter::DisableI2C(kFunctions, bus);
    }
    // Closing uses the handle from the second search. When that is null nothing is closed, yet the
    // check below still demands that no descriptor is open.
    if (first != nullptr && kFunctions.closeAll(first) != 1) {
        std::abort();
    }
    // The kernel is a local of this function, so the library must let go of it before the return.
    i2cdev::UseKernel(nullptr);
    if (!kernel.open.empty()) {
        std::abort();  // a descriptor left open
    }
    return 0;
}
