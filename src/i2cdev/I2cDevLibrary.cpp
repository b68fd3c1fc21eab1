/*
 * Keeps one process-wide list of open kernel I2C buses and serves it through the device library's
 * function table, where a handle is the address of a Bus in that list. OpenAll turns the offered
 * paths into buses, DeviceAt gives out handles by position, and the calls that take a handle look
 * it up in the list before they use the bus. Kernel requests made here go through CurrentKernel(),
 * so UseKernel can put another one in place. NoBusReason makes the same opening attempts as
 * OpenAll, keeps nothing open, and turns the failures into advice for the user.
 */
#include "i2cdev/I2cDevLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <linux/i2c-dev.h>

#include "i2cdev/Bus.h"
#include "i2cdev/Kernel.h"
#include "text/ShownText.h"

namespace i2cdev {

namespace {

constexpr size_t kMaxSerial = QVX_SERIAL_UNITS - 1;
// Longer kernel names than this are cut: the device list stays readable.
constexpr size_t kMaxAdapterName = 48;

struct State {
    Kernel* kernel = nullptr;  // null: the system's
    // The list owns the buses through pointers, so sorting it or adding to it moves no Bus, and
    // handles given out earlier stay valid until the list is cleared.
    std::vector<std::unique_ptr<Bus>> buses;
};

State& Current() {
    static State state;
    return state;
}

Bus* Find(QvxHandle handle) {
    return FindHandle(Current().buses, handle);
}

bool IsOpen(const std::string& path) {
    return std::any_of(Current().buses.begin(), Current().buses.end(),
                       [&](const auto& bus) { return bus->Path() == path; });
}

bool SerialTaken(const std::string& serial) {
    return std::any_of(Current().buses.begin(), Current().buses.end(),
                       [&](const auto& bus) { return bus->Serial() == serial; });
}

// The device name ("i2c-7") when it fits and is free, else a short form.
std::string SerialFor(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Paths in different directories can end in the same name, and BusEntryText finds a bus by its
    // serial alone, so a serial must be unique among the open buses.
    if (!name.empty() && name.size() <= kMaxSerial && !SerialTaken(name)) {
        return name;
    }
    // The loop ends because the open buses are finite: with bus-1 and bus-2 taken, the third try
    // returns bus-3.
    for (size_t n = 1;; ++n) {
        const std::string candidate = "bus-" + std::to_string(n);
        if (!SerialTaken(candidate)) {
            return candidate;
        }
    }
}

// Opens `path` when it is an I2C bus: a character device that answers
// I2C_FUNCS, and not one already open by another path. -errno when it cannot
// be opened; kNotABus or kAlreadyOpen when it is left alone.
constexpr int kNotABus = -10000;
// Both codes lie far below any negated Linux errno, which stays above -4096, so one int can carry
// a descriptor, an errno or either of these.
constexpr int kAlreadyOpen = -10001;

// A non-negative result is an open descriptor that the caller must close or hand to a Bus. With
// any other result nothing is left open, and `functions` and `device` are not to be used.
int OpenBus(const std::string& path, unsigned long& functions, uint64_t& device) {
    Kernel& kernel = CurrentKernel();
    const int fd = kernel.Open(path);
    if (fd < 0) {
        return fd;
    }
    device = kernel.DeviceNumber(fd);
    if (device == 0 || kernel.Ioctl(fd, I2C_FUNCS, &functions) < 0) {
        kernel.Close(fd);
        return kNotABus;
    }
    // Device numbers are compared, not paths, so a symbolic link to /dev/i2c-1 does not open that
    // bus a second time.
    for (const auto& bus : Current().buses) {
        if (bus->Device() == device) {
            kernel.Close(fd);
            return kAlreadyOpen;
        }
    }
    return fd;
}

// A path that is not in the list gets paths.size(), one past the last index, which sorts it behind
// the listed ones.
size_t PositionIn(const std::vector<std::string>& paths, const std::string& path) {
    return static_cast<size_t>(std::find(paths.begin(), paths.end(), path) - paths.begin());
}

}  // namespace

Kernel& CurrentKernel() {
    State& state = Current();
    return state.kernel != nullptr ? *state.kernel : SystemKernel();
}

void UseKernel(Kernel* kernel) {
    // The buses go first, so that ~Bus runs while the kernel they were opened through is still the
    // current one.
    Current().buses.clear();
    Current().kernel = kernel;
}

namespace {

std::vector<std::string>& NamedBuses() {
    static std::vector<std::string> named;
    return named;
}

std::vector<std::string> ListedBuses() {
    const char* listed = std::getenv("TALBUS_I2C_BUSES");
    if (listed == nullptr || *listed == '\0') {
        return CurrentKernel().ListBuses();
    }
    std::vector<std::string> paths;
    const std::string text = listed;
    // A trailing comma leaves start equal to the size, which gives one more, empty piece that is
    // dropped below. After the last piece start is size + 1 and the loop ends.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string path = text.substr(start, end - start);
        // In a piece of spaces only, the first search returns npos and everything is erased. The
        // second then also returns npos, and npos + 1 wraps to 0, a valid position in the empty
        // string.
        path.erase(0, path.find_first_not_of(' '));
        path.erase(path.find_last_not_of(' ') + 1);
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(path);
        }
        start = end + 1;
    }
    return paths;
}

}  // namespace

std::vector<std::string> BusPaths() {
    std::vector<std::string> paths = ListedBuses();
    for (const std::string& path : NamedBuses()) {
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(path);
        }
    }
    return paths;
}

void OfferAlso(const std::string& path) {
    std::vector<std::string>& named = NamedBuses();
    if (std::find(named.begin(), named.end(), path) == named.end()) {
        named.push_back(path);
    }
}

std::string BusEntryText(const std::string& serial) {
    const auto& buses = Current().buses;
    const auto it = std::find_if(buses.begin(), buses.end(),
                                 [&](const auto& bus) { return bus->Serial() == serial; });
    if (it == buses.end()) {
        return serial;
    }
    const std::string name = CurrentKernel().AdapterName((*it)->Path());
    return name.empty() ? serial : serial + " (" + ShownText(name, kMaxAdapterName) + ")";
}

std::string NoBusReason() {
    const std::vector<std::string> paths = BusPaths();
    if (paths.empty()) {
        const char* listed = std::getenv("TALBUS_I2C_BUSES");
        return listed != nullptr && *listed != '\0'
                   ? "TALBUS_I2C_BUSES names no I2C bus."
                   : "No I2C bus found: there is no /dev/i2c-*; load the i2c-dev kernel module: "
                     "modprobe i2c-dev";
    }
    std::vector<std::string> refused;
    std::string failures;
    for (const std::string& path : paths) {
        if (IsOpen(path)) {
            return {};
        }
        unsigned long functions = 0;
        uint64_t device = 0;
        const int fd = OpenBus(path, functions, device);
        // The descriptor was only a trial and is closed at once. kAlreadyOpen counts as success,
        // since the path leads to a bus the library already holds.
        if (fd >= 0 || fd == kAlreadyOpen) {
            if (fd >= 0) {
                CurrentKernel().Close(fd);
            }
            return {};
        }
        if (fd == kNotABus) {
            failures += " " + ShownName(path) +
                        " is not an I2C bus (no character device answering I2C_FUNCS).";
        } else if (fd == -EACCES || fd == -EPERM) {
            refused.push_back(path);
        } else {
            failures += " Cannot open " + ShownName(path) + ": " + std::strerror(-fd) + ".";
        }
    }
    std::string reason;
    if (!refused.empty()) {
        std::string list;
        for (const std::string& path : refused) {
            list += (list.empty() ? "" : ", ") + ShownName(path);
        }
        const Kernel::Group owner = CurrentKernel().GroupOf(refused.front());
        const std::string& group = owner.name;
        reason = "This user may not open the I2C " +
                 std::string(refused.size() == 1 ? "bus " : "buses ") + list + ".";
        // A group is worth joining only when it may read and write the bus.
        if (!group.empty() && group != "root" && owner.readWrite) {
            reason += " The group '" + group + "' may: add the user to it (sudo usermod -aG " +
                      group +
                      " $USER, then log in again), or install a udev rule (see PERMISSIONS in "
                      "talbus-cli(1) or talbus(1)).";
        } else {
            reason +=
                " Install a udev rule that opens them to a group of the user's (see PERMISSIONS in "
                "talbus-cli(1) or talbus(1)).";
        }
    }
    reason += failures;
    // Each failure starts with a space to part it from the text before it. With no refused bus
    // that space would lead the whole reason, so it is cut here.
    return !reason.empty() && reason.front() == ' ' ? reason.substr(1) : reason;
}

// May be called again: open buses keep their handles and only the other paths are tried. A path
// that cannot be opened is passed over without a word. Returns the first bus, or null when none is
// open.
static QvxHandle OpenAll() {
    State& state = Current();
    const std::vector<std::string> paths = BusPaths();
    for (const std::string& path : paths) {
        if (IsOpen(path)) {
            continue;  // it keeps its handle
        }
        unsigned long functions = 0;
        uint64_t device = 0;
        const int fd = OpenBus(path, functions, device);
        if (fd >= 0) {
            state.buses.push_back(
                std::make_unique<Bus>(fd, path, SerialFor(path), functions, device));
        }
    }
    // In the order of the list; a bus no longer listed stays open, last.
    std::stable_sort(state.buses.begin(), state.buses.end(), [&](const auto& a, const auto& b) {
        return PositionIn(paths, a->Path()) < PositionIn(paths, b->Path());
    });
    return state.buses.empty() ? nullptr : state.buses.front().get();
}

// One valid handle closes all the buses, not just its own, and ends the life of every handle. An
// unknown handle closes nothing and returns 0.
static uint32_t CloseAll(QvxHandle first) {
    if (Find(first) == nullptr) {
        return 0;
    }
    Current().buses.clear();
    return 1;
}

static uint32_t DeviceCount() {
    return static_cast<uint32_t>(Current().buses.size());
}

// Counts from 1: with two buses open, 1 and 2 give handles while 0 and 3 give null. A later
// OpenAll can shift the positions, but not the handles.
static QvxHandle DeviceAt(uint32_t n) {
    const auto& buses = Current().buses;
    return n >= 1 && n <= buses.size() ? buses[n - 1].get() : nullptr;
}

// A bus that is gone answers 0 like an unknown handle, yet it still counts in DeviceCount and
// keeps its position until the list is cleared.
static uint32_t ProductId(QvxHandle h) {
    const Bus* bus = Find(h);
    return bus != nullptr && !bus->Gone() ? Bus::kProductId : 0;
}

static uint32_t Serial(QvxHandle h, uint16_t* buffer) {
    const Bus* bus = Find(h);
    return CopySerial(bus != nullptr ? bus->Serial() : std::string(), buffer);
}

static uint32_t SetTimeout(QvxHandle h, uint32_t) {
    // Transfers are the kernel's and synchronous; there is nothing to wait for.
    return Find(h) != nullptr ? 1 : 0;
}

static uint32_t Revision(QvxHandle h) {
    return Find(h) != nullptr ? Bus::kRevision : 0;
}

// An unknown handle leaves ENODEV in `call`, so the caller finds a reason there as it does after a
// failed kernel call.
static uint32_t SmbusCall(QvxHandle h, QvxSmbusCall* call) {
    Bus* bus = Find(h);
    if (call == nullptr) {
        return 0;
    }
    if (bus == nullptr) {
        call->error = ENODEV;
        return 0;
    }
    return bus->SmbusCall(*call);
}

static uint32_t BusFunctions(QvxHandle h) {
    const Bus* bus = Find(h);
    return bus != nullptr ? bus->Functions() : 0;
}

// The entries are matched to the fields of QvxFunctions by position, so a change of order there
// must be repeated here.
const QvxFunctions& Functions() {
    static constexpr QvxFunctions kFunctions = {OpenAll,
                                                CloseAll,
                                                ReadThrough<Find>,
                                                WriteThrough<Find>,
                                                DeviceCount,
                                                DeviceAt,
                                                ProductId,
                                                Serial,
                                                SetTimeout,
                                                Revision,
                                                WriteNoStopThrough<Find>,
                                                TransferThrough<Find>,
                                                SmbusCall,
                                                BusFunctions};
    return kFunctions;
}

}  // namespace i2cdev
