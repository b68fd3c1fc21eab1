#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace i2cdev {

// The one way to the kernel: every request of the i2c-dev library, the SMBus
// probes included, passes here, and tests put an in-memory bus in its place.
class Kernel {
public:
    virtual ~Kernel() = default;

    // The /dev/i2c-N device paths, in ascending N.
    virtual std::vector<std::string> ListBuses() = 0;
    // A file descriptor, or -errno.
    virtual int Open(const std::string& path) = 0;
    // 0 (or the request's non-negative result), or -errno.
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void Close(int fd) = 0;
    // The character device's number behind a descriptor, 0 when it is no
    // character device.
    virtual uint64_t DeviceNumber(int fd) = 0;
    // The group that owns the path ("" when unknown), and whether that group
    // may read and write it.
    struct Group {
        std::string name;
        bool readWrite = false;
    };
    virtual Group GroupOf(const std::string& path) = 0;
    // The name the kernel gives the bus's adapter ("CP2112 SMBus Bridge"),
    // as the system has it in sysfs; "" when it gives none.
    virtual std::string AdapterName(const std::string& /*path*/) { return {}; }
};

// The running system's kernel.
Kernel& SystemKernel();

// The kernel the library uses from now on; null gives the system's back. The
// library's open buses are closed first.
void UseKernel(Kernel* kernel);
Kernel& CurrentKernel();

}  // namespace i2cdev
