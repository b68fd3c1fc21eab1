/*
 * Answers the i2c-dev library's calls from memory, so that its requests run against simulated
 * slaves. The constructor installs the object as the library's kernel and the destructor removes
 * it, so it has to live as long as the library is used with it. Open turns a path into a
 * descriptor, and Ioctl turns that back into a bus and passes messages and SMBus commands to
 * Transfer or Smbus, which drive the slave with the wanted address. The shared request log doubles
 * as the counter for the simulated loss of a bus.
 */
#include "MemoryI2cKernel.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>

// Of these bits only I2C_FUNC_I2C changes what happens here: Transfer refuses without it, while
// Smbus does not look at the mask.
const unsigned long MemoryI2cKernel::kAllFunctions =
    I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_READ_BYTE;

MemoryI2cKernel::MemoryI2cKernel(std::vector<BusSpec> specs) {
    for (BusSpec& spec : specs) {
        AddBus(std::move(spec));
    }
    i2cdev::UseKernel(this);
}

MemoryI2cKernel::~MemoryI2cKernel() {
    i2cdev::UseKernel(nullptr);
}

void MemoryI2cKernel::AddBus(BusSpec spec) {
    Bus bus{std::move(spec), {}, 0};
    // Reads bus.spec, because the parameter has been moved from by now.
    for (const sim::SlaveConfig& slave : bus.spec.slaves) {
        bus.slaves.emplace_back(slave);
    }
    buses.push_back(std::move(bus));
}

// SMBus commands other than quick and receive are left out, as are "gone" entries. A message no
// slave answered is included, since logging comes before the lookup.
std::vector<MemoryI2cKernel::Request> MemoryI2cKernel::Traffic() const {
    std::vector<Request> traffic;
    for (const Request& r : requests) {
        if (r.kind == "write" || r.kind == "read" || r.kind == "quick" || r.kind == "receive") {
            traffic.push_back(r);
        }
    }
    return traffic;
}

// The bus is its position in the order of adding and must exist, as it is not range checked.
const sim::Slave* MemoryI2cKernel::SlaveAt(size_t bus, uint8_t address) const {
    for (const sim::Slave& slave : buses[bus].slaves) {
        if (slave.Address() == address) {
            return &slave;
        }
    }
    return nullptr;
}

std::vector<std::string> MemoryI2cKernel::ListBuses() {
    std::vector<std::string> paths;
    // Hides the buses from the listing only; Open still finds them by path.
    if (!listNothing) {
        for (const Bus& bus : buses) {
            paths.push_back(bus.spec.path);
        }
    }
    return paths;
}

int MemoryI2cKernel::Open(const std::string& path) {
    for (size_t i = 0; i < buses.size(); ++i) {
        if (buses[i].spec.path == path) {
            if (buses[i].spec.openError != 0) {
                return buses[i].spec.openError;
            }
            // An index, not a pointer: AddBus may reallocate the buses while descriptors are open.
            // Numbers are not reused, so opening one path twice gives 100 and then 101, both for
            // the same bus.
            descriptors[nextFd] = i;
            ++openDescriptors;
            return nextFd++;
        }
    }
    return -ENOENT;
}

void MemoryI2cKernel::Close(int fd) {
    // An unknown or already closed descriptor erases nothing, so the count stays right.
    if (descriptors.erase(fd) > 0) {
        --openDescriptors;
    }
}

i2cdev::Kernel::Group MemoryI2cKernel::GroupOf(const std::string& path) {
    for (const Bus& bus : buses) {
        if (bus.spec.path == path) {
            return {bus.spec.group, bus.spec.groupReadWrite};
        }
    }
    return {};
}

std::string MemoryI2cKernel::AdapterName(const std::string& path) {
    for (const Bus& bus : buses) {
        if (bus.spec.path == path) {
            return bus.spec.adapterName;
        }
    }
    return {};
}

uint64_t MemoryI2cKernel::DeviceNumber(int fd) {
    const auto it = descriptors.find(fd);
    if (it == descriptors.end() || !buses[it->second].spec.charDevice) {
        return 0;
    }
    const BusSpec& spec = buses[it->second].spec;
    // Without a number of its own, the first bus gets 1000 and the second 1001.
    return spec.device != 0 ? spec.device : 1000 + it->second;
}

sim::Slave* MemoryI2cKernel::Find(Bus& bus, uint8_t address) {
    for (sim::Slave& slave : bus.slaves) {
        if (slave.Address() == address) {
            return &slave;
        }
    }
    return nullptr;
}

int MemoryI2cKernel::Ioctl(int fd, unsigned long request, void* argument) {
    const auto it = descriptors.find(fd);
    if (it == descriptors.end()) {
        return -EBADF;
    }
    Bus& bus = buses[it->second];
    // Counts log entries, not calls: with failAfter 3, a two-message I2C_RDWR after one "funcs"
    // uses up the limit, and the next call fails. The "gone" entry keeps the log growing, so later
    // calls fail too.
    if (failAfter >= 0 && static_cast<int>(requests.size()) >= failAfter) {
        requests.push_back({bus.spec.path, "gone"});
        return -ENODEV;
    }
    switch (request) {
        case I2C_FUNCS:
            requests.push_back({bus.spec.path, "funcs"});
            if (!bus.spec.answersFuncs) {
                return -ENOTTY;
            }
            *static_cast<unsigned long*>(argument) = bus.spec.functions;
            return 0;
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE: {
            // For these two requests the argument is the address itself, not a pointer to it.
            const auto address = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(argument));
            requests.push_back({bus.spec.path, request == I2C_SLAVE ? "slave" : "force", address});
            // A refused address leaves the earlier selection in place; I2C_SLAVE_FORCE skips this
            // check.
            if (request == I2C_SLAVE && bus.spec.claimed.count(address) > 0) {
                return -EBUSY;
            }
            // Kept per bus, so descriptors open on the same bus share it. Whether a slave is there
            // shows only when Smbus looks it up.
            bus.selected = address;
            return 0;
        }
        case I2C_RDWR:
            return Transfer(bus, argument);
        case I2C_SMBUS:
            return Smbus(bus, argument);
        default:
            return -ENOTTY;
    }
}

int MemoryI2cKernel::Transfer(Bus& bus, void* argument) {
    const auto* request = static_cast<i2c_rdwr_ioctl_data*>(argument);
    if ((bus.spec.functions & I2C_FUNC_I2C) == 0) {
        return -EOPNOTSUPP;
    }
    // Numbers start at 1, so 0 in a Request means it was no I2C_RDWR message.
    ++transfers;
    sim::Slave* last = nullptr;
    for (uint32_t m = 0; m < request->nmsgs; ++m) {
        const i2c_msg& message = request->msgs[m];
        const bool read = (message.flags & I2C_M_RD) != 0;
        requests.push_back({bus.spec.path, read ? "read" : "write",
                            static_cast<uint8_t>(message.addr), message.len, transfers});
        sim::Slave* slave = Find(bus, static_cast<uint8_t>(message.addr));
        // Ends the transfer here: earlier messages have taken effect, later ones are not even
        // logged.
        if (slave == nullptr) {
            return -ENXIO;
        }
        last = slave;
        if (read) {
            for (uint32_t i = 0; i < message.len; ++i) {
                message.buf[i] = slave->Fetch();
            }
            continue;
        }
        uint32_t pointer = 0;
        for (uint32_t i = 0; i < message.len; ++i) {
            // Leading bytes form the pointer, high byte first: with two address bytes, 12 34 AB
            // (hex) sets 0x1234 and stores AB. A write of the address alone just places the
            // pointer for a read that follows.
            if (static_cast<int>(i) < slave->AddressBytes()) {
                pointer = pointer << 8 | message.buf[i];
                if (static_cast<int>(i) + 1 == slave->AddressBytes()) {
                    slave->SetPointer(pointer);
                }
            } else {
                slave->Store(message.buf[i]);
            }
        }
    }
    if (last != nullptr) {
        last->Stop();  // one STOP, after the last message
    }
    return static_cast<int>(request->nmsgs);
}

int MemoryI2cKernel::Smbus(Bus& bus, void* argument) {
    const auto* request = static_cast<i2c_smbus_ioctl_data*>(argument);
    const bool read = request->read_write == I2C_SMBUS_READ;
    const char* kind = nullptr;
    switch (request->size) {
        case I2C_SMBUS_QUICK:
            kind = read ? nullptr : "quick";
            break;
        case I2C_SMBUS_BYTE:
            kind = read ? "receive" : "send";
            break;
        case I2C_SMBUS_BYTE_DATA:
            kind = read ? "read-byte-data" : "write-byte-data";
            break;
        case I2C_SMBUS_WORD_DATA:
            kind = read ? "read-word-data" : "write-word-data";
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            kind = read ? "read-i2c-block" : "write-i2c-block";
            break;
        default:
            break;
    }
    // Refused before logging, so it does not count towards failAfter either. A quick read ends
    // here as well.
    if (kind == nullptr) {
        return -EINVAL;
    }
    requests.push_back({bus.spec.path, kind, bus.selected});
    sim::Slave* slave = Find(bus, bus.selected);
    if (slave == nullptr) {
        return -ENXIO;
    }
    const uint8_t command = request->command;
    i2c_smbus_data* data = request->data;
    switch (request->size) {
        case I2C_SMBUS_BYTE:
            if (read) {
                data->byte = slave->Fetch();
            } else {
                // A send has no data byte; its one byte travels in the command field.
                slave->SetPointer(command);
            }
            break;
        case I2C_SMBUS_BYTE_DATA:
            slave->SetPointer(command);
            if (read) {
                data->byte = slave->Fetch();
            } else {
                slave->Store(data->byte);
            }
            break;
        case I2C_SMBUS_WORD_DATA:
            slave->SetPointer(command);
            if (read) {
                // Fetched in a statement of its own, because the operands of | have no fixed
                // order. Low byte first: 34 then 12 (hex) gives 0x1234.
                const uint8_t low = slave->Fetch();
                data->word = static_cast<__u16>(low | slave->Fetch() << 8);
            } else {
                slave->Store(static_cast<uint8_t>(data->word & 0xFF));
                slave->Store(static_cast<uint8_t>(data->word >> 8));
            }
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            slave->SetPointer(command);
            // block[0] holds the length and the data starts at block[1]. A length above
            // I2C_SMBUS_BLOCK_MAX is cut to it, and 0 only sets the pointer.
            for (uint32_t i = 1; i <= data->block[0] && i <= I2C_SMBUS_BLOCK_MAX; ++i) {
                if (read) {
                    data->block[i] = slave->Fetch();
                } else {
                    slave->Store(data->block[i]);
                }
            }
            break;
        // Quick comes here: it moves no data, and finding the slave was its answer.
        default:
            break;
    }
    slave->Stop();
    return 0;
}
