/*
 * Connects one adapter of a source without a dialog and runs bus, memory and register commands on
 * it, turning failures into ModuleError. Connections with the same source kind and path share one
 * Shared record, found through a registry; its mutex admits one command at a time, and its counts
 * decide when I2C goes off and when the adapters are closed. Commands that take text check it
 * first, then hold a Turn while they use the bus, and throw with the messages that ShowMessage
 * gathered in `shown`. Progress reports poll `interrupted` meanwhile, and `cancel` carries the
 * stop to the adapter. After Close, a command that needs a Turn throws.
 */
#include "python/ModuleAdapter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "bus/Capture.h"
#include "bus/LogExport.h"
#include "bus/OutputFile.h"
#include "bus/Registers.h"
#include "bus/TransferLog.h"
#include "bus/TransferRows.h"
#include "connection/AdapterChoice.h"
#include "connection/MemoryDeviceDialog.h"
#include "i2cdev/I2cDevLibrary.h"
#include "text/Numbers.h"
#include "usb/UsbLibrary.h"

// Who uses a device library: its calls come from one thread at a time, and
// what it opened is closed when its last user goes.
struct ModuleAdapter::Shared {
    std::mutex turn;
    // Atomic because an opening constructor reads the counts of other libraries under the
    // registry's lock alone, while Close lowers them under `turn`.
    std::atomic<int> users{0};
    // Kept here and not only in the connection, since the connection that leaves last closes the
    // adapters, whichever one opened them.
    DeviceHandle openHandle = nullptr;
    LibraryChoice choice;  // the source's library, as its first user loaded it
    // The connections on each adapter: I2C is switched off with the last.
    std::map<DeviceHandle, int> connected;
};

namespace {

using Kind = ModuleError::Kind;

// Holds weak pointers, so an entry does not keep its library's record alive. An expired entry
// stays in the map until the same source is opened again and fills it anew.
struct Registry {
    std::mutex lock;
    // By source: every source has one library; the simulated bench is one
    // library whichever bench it runs.
    std::map<std::pair<SourceKind, std::string>, std::weak_ptr<ModuleAdapter::Shared>> open;
};

Registry& Libraries() {
    static Registry registry;
    return registry;
}

// Both kinds run on the one built-in simulated library, so two different keys of these kinds must
// not be in use together.
bool Simulated(SourceKind kind) {
    return kind == SourceKind::SimulatedBench || kind == SourceKind::BenchFile;
}

// Puts the request into the form SourceOf reads, with exactly one option given. Arguments that do
// not go with the source are refused here, before a library is loaded.
LibraryOptions OptionsOf(const OpenRequest& request) {
    LibraryOptions options;
    options.given = 1;
    const std::string& source = request.source;
    if (source == "sim") {
        options.sim = true;
    } else if (source == "bench") {
        if (!request.bench) {
            throw ModuleError(Kind::Usage, 0, "source \"bench\" needs bench=FILE");
        }
        options.benchFile = *request.bench;
    } else if (source == "library") {
        // Without library= the path stays empty, which means the usual places.
        options.qvxlinkPath = request.library.value_or("");
    } else if (source == "i2c-dev") {
        options.i2cDev = true;
    } else if (source == "usb") {
        options.usb = true;
    } else {
        throw ModuleError(Kind::Usage, 0,
                          "unknown source \"" + source +
                              "\": one of \"sim\", \"bench\", \"library\", \"i2c-dev\", \"usb\"");
    }
    if (request.bench && source != "bench") {
        throw ModuleError(Kind::Usage, 0, "bench= goes with source \"bench\"");
    }
    if (request.bus && source != "i2c-dev") {
        throw ModuleError(Kind::Usage, 0, "bus= goes with source \"i2c-dev\"");
    }
    // `adapterText` has room for one name and takes bus= first, so an adapter= beside it would be
    // dropped without a word.
    if (request.bus && request.adapter) {
        throw ModuleError(Kind::Usage, 0, "name the kernel bus once: bus= or adapter=");
    }
    return options;
}

}  // namespace

// The library's turn for one command, and the poll between its reports.
class ModuleAdapter::Turn {
public:
    // A closed adapter is refused before waiting for the lock. `cancel` is cleared only once the
    // turn is held, so a stop left from the previous command cannot end this one, and Cancelled()
    // keeps its answer until the next command begins.
    explicit Turn(ModuleAdapter& self) : self(self) {
        if (self.Closed()) {
            throw ModuleError(Kind::Usage, 0, "the adapter is closed");
        }
        held = std::unique_lock<std::mutex>(self.shared->turn);
        self.cancel = false;
        // Two hooks lead to Step: the adapter's progress within a transfer, and the form's
        // ShowProgress from the commands.
        self.adapter.progress = [this](int32_t, int32_t) { this->self.Step(); };
        self.form.step = [this] { this->self.Step(); };
    }
    // The hooks go first: `held` is a member, so it unlocks after this body, and no hook is left
    // pointing at a Turn that is gone.
    ~Turn() {
        self.adapter.progress = nullptr;
        self.form.step = nullptr;
    }
    // The hooks capture this object's address, so it must stay where it was made.
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    ModuleAdapter& self;
    std::unique_lock<std::mutex> held;
};

// Works in a fixed order: check the request, find or make the Shared record, load the library,
// connect, then count itself as a user. A throw on the way runs no destructor of this class, so
// whatever was opened has to be closed here.
ModuleAdapter::ModuleAdapter(const OpenRequest& request)
    : adapterText(request.bus ? request.bus : request.adapter),
      speed(kDefaultSpeedPosition),
      commands(adapter, form, *this),
      memory(adapter, form, form, *this),
      connection(adapter, *this) {
    memory.NameAddresses(AddressNaming::SevenBit);
    LibraryOptions options = OptionsOf(request);
    if (request.speed) {
        // `speed` is a position in the speed list, not hertz; RunDeviceSelection hands it to the
        // dialog as it is.
        const std::optional<int> position = SpeedPosition(*request.speed);
        if (!position) {
            throw ModuleError(Kind::Usage, 0, "speed \"" + *request.speed + "\" is none of 10k, "
                                              "50k, 100k, 400k, 1M (or the hertz)");
        }
        speed = *position;
    }
    if (request.usbVendor) {
        if (!options.usb) {
            throw ModuleError(Kind::Usage, 0, "usb_vendor= goes with source \"usb\"");
        }
        const std::optional<uint16_t> vendor = usb::ParseVendor(*request.usbVendor);
        if (!vendor) {
            throw ModuleError(Kind::Usage, 0,
                              "usb_vendor \"" + *request.usbVendor + "\" is no USB vendor ID");
        }
        // Set before the library is loaded and connected, so that the search for adapters already
        // looks for this vendor.
        usb::SetVendor(vendor);
    }
    const Source source = SourceOf(options);
    kernel = source.kind == SourceKind::LinuxBuses;
    if (kernel && request.bus) {
        // A bus named by number or name is its node; any path is offered as it is.
        const std::string& bus = *request.bus;
        // "7" and "i2c-7" both give "/dev/i2c-7", and "/dev/i2c-7" stays as it is. The test for
        // empty is needed because an empty string holds no character that is not a digit and would
        // pass as a number. `adapterText` keeps the caller's own spelling.
        const bool number = !bus.empty() && bus.find_first_not_of("0123456789") == std::string::npos;
        i2cdev::OfferAlso(number                      ? "/dev/i2c-" + bus
                          : bus.rfind("i2c-", 0) == 0 ? "/dev/" + bus
                                                      : bus);
    }
    // Opens are made one at a time, each to its end: two benches are never
    // loaded at once.
    Registry& registry = Libraries();
    // Lock order is the registry first, then a library's `turn`. Close takes only `turn`, so the
    // two cannot block each other.
    const std::lock_guard<std::mutex> opening(registry.lock);
    {
        // With "sim" in use, opening a bench file is refused, but opening "sim" again passes
        // because its key is equal, and shares the library. Records without users do not count: a
        // closed ModuleAdapter still holds its record until it is destroyed.
        for (const auto& [key, user] : registry.open) {
            const std::shared_ptr<Shared> other = user.lock();
            if (other && other->users > 0 && Simulated(key.first) && Simulated(source.kind) &&
                key != std::pair(source.kind, source.path)) {
                throw ModuleError(Kind::Rule, 0,
                                  "the simulated bench runs one bench at a time: close the "
                                  "adapters of the other one first");
            }
        }
        // A new key gives an empty pointer and a source whose users are all destroyed gives an
        // expired one; both lock to null and get a fresh record.
        std::weak_ptr<Shared>& user = registry.open[{source.kind, source.path}];
        shared = user.lock();
        if (!shared) {
            shared = std::make_shared<Shared>();
            user = shared;
        }
    }
    // Connecting waits for a command that another connection is running on this library. The
    // registry stays locked meanwhile, so other opens wait too.
    const std::lock_guard<std::mutex> held(shared->turn);
    // Loaded by its first user: loading the simulated bench again would
    // replace the bench under the others.
    if (shared->users == 0) {
        // The count decides, not whether the record is new: one kept alive by a closed adapter is
        // loaded again. A load that fails leaves the count at 0, so the next open tries anew.
        shared->choice = LoadSource(source);
    }
    const LibraryChoice& choice = shared->choice;
    // A bench file that cannot be read is the caller's fault and becomes a ValueError; other load
    // errors are an OSError with ENODEV.
    if (!choice.error.empty()) {
        throw ModuleError(choice.fatalBench ? Kind::Usage : Kind::System, ENODEV, choice.error);
    }
    adapter.SetLibrary(choice.library.Functions());
    adapter.cancel = &cancel;
    // Gathers bare records without a file header; SaveLog puts the header in front.
    adapter.captured = CaptureRecords(adapter, [this](const std::string& record) {
        capture += record;
    });
    connection.OnInitialUpdate();
    connection.OnConnect();
    if (connection.openHandle != nullptr) {
        shared->openHandle = connection.openHandle;
    }
    if (!connection.IsConnected()) {
        // With other users present the adapters must stay open for them. Alone, this connection
        // closes what it opened, as Close will not run for it.
        if (shared->users == 0 && connection.openHandle != nullptr) {
            adapter.Library().closeAll(connection.openHandle);
        }
        // Comes before the shown messages, so that an adapter name that fits nothing is reported
        // as a usage fault and not as a missing device.
        if (!usageError.empty()) {
            throw ModuleError(Kind::Usage, 0, usageError);
        }
        std::string why;
        for (const std::string& line : shown) {
            why += (why.empty() ? "" : "\n") + line;
        }
        throw ModuleError(Kind::System, ENODEV, why.empty() ? "no adapter connected" : why);
    }
    // Counted only now that the connection stands, so every throw above leaves both counts as they
    // were.
    ++shared->users;
    ++shared->connected[connection.connectedHandle];
    entry = connection.deviceText;
    // What was said during a successful connect belongs to no command's error.
    shown.clear();
}

ModuleAdapter::~ModuleAdapter() {
    Close();
}

// Can be called again without harm, as the destructor does after an explicit Close. It waits for a
// running command on the same library.
void ModuleAdapter::Close() {
    if (Closed()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> held(shared->turn);
        // With two connections on one adapter the first Close takes the count from 2 to 1 and
        // leaves I2C on; the second reaches 0 and switches it off. This comes before closeAll,
        // while the handle is still open.
        if (--shared->connected[connection.connectedHandle] == 0) {
            I2CAdapter::DisableI2C(adapter.Library(), connection.connectedHandle);
            shared->connected.erase(connection.connectedHandle);
        }
        // The library's adapters stay open while another connection uses one.
        if (--shared->users == 0 && shared->openHandle != nullptr) {
            adapter.Library().closeAll(shared->openHandle);
            shared->openHandle = nullptr;
        }
        // Last, because the steps above still need `connectedHandle`, which is also what Closed()
        // looks at.
        connection.OnReleased();
    }
}

// Stands in for the user at the device dialog: the callback picks the adapter named by
// `adapterText` and the speed. Returning false gives the selection up, and the constructor then
// throws `usageError`.
DeviceSelectionResult ModuleAdapter::RunDeviceSelection(int deviceIndex) {
    return RunMemoryDeviceSelection(
        adapter.Library(), *this, deviceIndex,
        [this](MemoryDeviceDialog& dialog) {
            const AdapterChoice chosen = ChooseAdapter(dialog.devices, adapterText, kernel);
            if (!chosen.error.empty()) {
                // Said as this module takes the choice.
                usageError = chosen.error;
                // Rewrites the command-line spelling, so "--adapter 2" reads "adapter=2". The 10
                // is the length of "--adapter " with its space, and the new text does not contain
                // the searched one, so the loop ends.
                for (size_t at = 0; (at = usageError.find("--adapter ", at)) != std::string::npos;) {
                    usageError.replace(at, 10, "adapter=");
                }
                return false;
            }
            // A negative index without an error leaves the dialog's own selection in place.
            if (chosen.index >= 0) {
                dialog.SelectDevice(chosen.index);
            }
            dialog.SelectSpeed(speed);
            return true;
        },
        shared->choice.naming);
}

// Nobody is there to answer, so each message is kept for the error text and answered with Ok.
MessageAnswer ModuleAdapter::ShowMessage(const std::string& text, const std::string&,
                                         MessageIcon, MessageButtons) {
    shown.push_back(text);
    return MessageAnswer::Ok;
}

// Once `cancel` is set, `interrupted` is not asked again during this command. The adapter sees the
// stop through its pointer to `cancel`, which the constructor set.
void ModuleAdapter::Step() {
    if (!cancel && interrupted && interrupted()) {
        cancel = true;
    }
}

// Moves a 7-bit address into the upper bits of the byte, with the read/write bit 0: 0x50 becomes
// 0xA0 and 0x7F becomes 0xFE. The range is checked first, as the cast would cut off a larger
// number.
uint8_t ModuleAdapter::Slave(int address) const {
    if (address < 0 || address > 0x7F) {
        throw ModuleError(Kind::Usage, 0,
                          "address " + std::to_string(address) + " is no 7-bit address (0-127)");
    }
    return static_cast<uint8_t>(address << 1);
}

// Joins the messages from index `from` on, one per line. Callers note `shown.size()` before they
// start, so older messages stay out. It does not return, and callers rely on that when they use a
// result after it.
void ModuleAdapter::ThrowShown(size_t from, int error) const {
    std::string text;
    for (size_t i = from; i < shown.size(); ++i) {
        text += (text.empty() ? "" : "\n") + shown[i];
    }
    throw ModuleError(Kind::System, error, text.empty() ? "the command failed" : text);
}

std::vector<int> ModuleAdapter::Scan() {
    const Turn turn(*this);
    commands.Search();
    std::vector<int> found;
    // Gives the addresses in rising order, whether marked found or held; address 0 is not listed.
    const BusMap map = commands.LastScan(1, 127);
    for (int a = 1; a <= 127; ++a) {
        if (map.found[static_cast<size_t>(a)] || map.held[static_cast<size_t>(a)]) {
            found.push_back(a);
        }
    }
    return found;
}

// The result goes back as it is, without a throw for a transfer that failed; the caller has to
// look at it.
MessageTransfer ModuleAdapter::Transfer(std::vector<I2CMessage>& messages) {
    const Turn turn(*this);
    MessageTransfer done = adapter.Transfer(messages);
    LogReports(form, done);
    form.AddSeparatorRow();
    return done;
}

MessageTransfer ModuleAdapter::Smbus(QvxSmbusCall& call) {
    const Turn turn(*this);
    MessageTransfer done = adapter.Smbus(call);
    // A call without reports adds no rows, so it gets no separator either.
    if (!done.reports.empty()) {
        LogReports(form, done);
        form.AddSeparatorRow();
    }
    return done;
}

MemoryLayout ModuleAdapter::Part(const std::string& part) const {
    Result<MemoryLayout> layout = ParseMemoryLayout(part);
    if (!layout) {
        throw ModuleError(Kind::Usage, 0, layout.Error());
    }
    return layout.Take();
}

MemoryImage ModuleAdapter::Image(const MemoryLayout& layout, const std::string& data,
                                 bool isPath) const {
    Result<MemoryImage> image =
        isPath ? LoadMemoryImage(data, layout.size) : RawImage(data, layout.size);
    if (!image) {
        throw ModuleError(Kind::Usage, 0, image.Error());
    }
    return image.Take();
}

// Part, address and image are checked before the Turn, so a bad argument neither waits for the
// library nor touches the bus. A null `run` means a read, which needs no image.
MemoryOutcome ModuleAdapter::RunMemory(
    const std::string& part, int address, const std::string* data, bool isPath,
    MemoryOutcome (MemoryCommands::*run)(const MemoryLayout&, uint8_t, const MemoryImage&)) {
    const MemoryLayout layout = Part(part);
    const uint8_t slave = Slave(address);
    const MemoryImage image = data != nullptr ? Image(layout, *data, isPath) : MemoryImage{};
    const Turn turn(*this);
    const size_t from = shown.size();
    MemoryOutcome outcome =
        run != nullptr ? (memory.*run)(layout, slave, image) : memory.Read(layout, slave);
    // A verify's difference is its answer; a transfer that failed is an error.
    const bool answered = run == &MemoryCommands::Verify && outcome.differing > 0;
    if (!outcome.ok && !outcome.cancelled && !answered) {
        ThrowShown(from);
    }
    return outcome;
}

std::vector<uint8_t> ModuleAdapter::ReadMemory(const std::string& part, int address) {
    return RunMemory(part, address, nullptr, false, nullptr).bytes;
}

void ModuleAdapter::WriteMemory(const std::string& part, int address, const std::string& data,
                                bool isPath) {
    RunMemory(part, address, &data, isPath, &MemoryCommands::Write);
}

// False stands for a difference, or for a verify that was cancelled before it could succeed.
bool ModuleAdapter::VerifyMemory(const std::string& part, int address, const std::string& data,
                                 bool isPath) {
    return RunMemory(part, address, &data, isPath, &MemoryCommands::Verify).ok;
}

namespace {

// A command's text as talbus-cli reads it; a usage error when it is not one.
template <typename T>
T Parsed(Result<T> parsed, const char* command) {
    if (!parsed) {
        throw ModuleError(Kind::Usage, 0, std::string(command) + ": " + parsed.Error());
    }
    return parsed.Take();
}

}  // namespace

// Made anew for each command, so FailureErrno and DumpFailure speak of that command alone. Its
// messages name 7-bit addresses, though its calls take the shifted byte from Slave.
RegisterCommands ModuleAdapter::Registers() {
    RegisterCommands registers(adapter, form, *this);
    registers.NameAddresses(AddressNaming::SevenBit);
    return registers;
}

std::string ModuleAdapter::Get(int address, const std::string& text) {
    const RegisterGet get = Parsed(ParseRegisterGet(text), "get");
    const uint8_t slave = Slave(address);
    const Turn turn(*this);
    const size_t from = shown.size();
    RegisterCommands registers = Registers();
    CommandOutcome outcome;
    const std::optional<std::vector<uint8_t>> bytes = registers.Get(slave, get, outcome);
    if (!bytes) {
        ThrowShown(from, registers.FailureErrno());
    }
    return RegisterGetText(get, *bytes);
}

void ModuleAdapter::Set(int address, const std::string& text) {
    const RegisterSet set = Parsed(ParseRegisterSet(text), "set");
    const uint8_t slave = Slave(address);
    const Turn turn(*this);
    const size_t from = shown.size();
    RegisterCommands registers = Registers();
    CommandOutcome outcome;
    registers.Set(slave, set, false, outcome);
    if (outcome.Failed()) {
        ThrowShown(from, registers.FailureErrno());
    }
}

std::string ModuleAdapter::Dump(int address, const std::string& text) {
    const RegisterDump dump = Parsed(ParseRegisterDump(text), "dump");
    const uint8_t slave = Slave(address);
    const Turn turn(*this);
    RegisterCommands registers = Registers();
    const auto values = registers.Dump(slave, dump);
    // A dump reports its failure through DumpFailure and not through `shown`, so there is no
    // starting index to note here.
    if (!registers.DumpFailure().empty()) {
        throw ModuleError(Kind::System, registers.FailureErrno(), registers.DumpFailure());
    }
    return RegisterDumpText(dump, values, 1);
}

const ChipDescription& ModuleAdapter::Chip(const std::string& part) const {
    // Loaded at the first call and kept until the program ends, a failed load included. The
    // reference returned, and the register and field pointers taken from it, therefore stay valid
    // after the call.
    static const Result<std::vector<ChipDescription>> known = LoadChips({});
    if (!known) {
        throw ModuleError(Kind::Usage, 0, known.Error());
    }
    const ChipDescription* chip = FindChip(*known, part);
    if (chip == nullptr) {
        throw ModuleError(Kind::Usage, 0, "no part " + part + " is known");
    }
    return *chip;
}

ChipName ModuleAdapter::Named(const ChipDescription& chip, const std::string& name) const {
    Result<ChipName> found = FindName(chip, name);
    if (!found) {
        throw ModuleError(Kind::Usage, 0, found.Error());
    }
    return *found;
}

// The caller must already hold a Turn. The separator row ends the log's block whether or not the
// read worked, so it comes before the throw.
uint64_t ModuleAdapter::ReadRegister(RegisterCommands& registers, uint8_t slave,
                                     const ChipRegister& reg) {
    if (!reg.readable) {
        throw ModuleError(Kind::Usage, 0, reg.name + " is write-only");
    }
    const size_t from = shown.size();
    const std::optional<std::vector<uint8_t>> bytes =
        registers.ReadRegisters(slave, reg.number, reg.Bytes());
    form.AddSeparatorRow();
    if (!bytes) {
        shown.push_back(registers.FailureText("the register could not be read."));
        ThrowShown(from, registers.FailureErrno());
    }
    return RegisterValue(reg, *bytes);
}

ModuleAdapter::PartValue ModuleAdapter::PartGet(const std::string& part, int address,
                                                const std::string& name) {
    const ChipDescription& chip = Chip(part);
    const ChipName named = Named(chip, name);
    const uint8_t slave = Slave(address);
    const Turn turn(*this);
    RegisterCommands registers = Registers();
    const uint64_t value = ReadRegister(registers, slave, *named.reg);
    PartValue got;
    got.line = ChipValueLines(name, named, value);
    // A null `field` means the name stands for the whole register; its value is then the plain
    // number, without unit or named value.
    if (named.field != nullptr) {
        const FieldValue field = DecodeField(*named.field, value);
        got.value = field.value;
        got.named = field.named;
        got.unit = named.field->unit;
    } else {
        got.value = static_cast<double>(value);
    }
    return got;
}

// Reading the current value and writing the changed one happen under one Turn, so no other
// connection on this library can change the register in between.
void ModuleAdapter::PartSet(const std::string& part, int address, const std::string& name,
                            const std::string& value) {
    const ChipDescription& chip = Chip(part);
    const ChipName named = Named(chip, name);
    const ChipRegister& reg = *named.reg;
    if (!reg.writable) {
        throw ModuleError(Kind::Usage, 0, reg.name + " is read-only");
    }
    const uint8_t slave = Slave(address);
    const Turn turn(*this);
    RegisterCommands registers = Registers();
    // The old value is read only when the write depends on it, and then the register must be
    // readable as well. Otherwise 0 is passed.
    const uint64_t current = NeedsCurrent(named) ? ReadRegister(registers, slave, reg) : 0;
    const std::optional<uint64_t> changed = ValueToWrite(named, value, current);
    // Nothing has been written yet at this point. For a field with unit V the message ends in "is
    // no value it can hold (in V)".
    if (!changed) {
        const ChipField* field = named.field;
        throw ModuleError(Kind::Usage, 0,
                          "set " + name + ": " + value + " is no value it can hold" +
                              (field == nullptr || field->unit.empty()
                                   ? ""
                                   : " (in " + field->unit + ")"));
    }
    const size_t from = shown.size();
    if (!registers.WriteRegisters(slave, reg.number, RegisterBytesOf(reg, *changed))) {
        form.AddSeparatorRow();
        shown.push_back(registers.FailureText("the register could not be written."));
        ThrowShown(from, registers.FailureErrno());
    }
    form.AddSeparatorRow();
}

// Leaves out write-only registers, which PartGet would refuse. It needs no Turn, since it does not
// use the bus.
std::vector<std::string> ModuleAdapter::PartRegisters(const std::string& part) const {
    std::vector<std::string> names;
    for (const ChipRegister& reg : Chip(part).registers) {
        if (reg.readable) {
            names.push_back(reg.name);
        }
    }
    return names;
}

std::vector<std::vector<std::string>> ModuleAdapter::Log() const {
    std::vector<std::vector<std::string>> rows;
    const TransferLog& log = form.log;
    for (size_t row = 0; row < log.RowCount(); ++row) {
        rows.push_back({log.Cell(row, 0), log.Cell(row, 1), log.Cell(row, 2)});
    }
    return rows;
}

// Both are emptied together, so a saved table and a saved capture begin at the same point.
void ModuleAdapter::ClearLog() {
    form.log.Clear();
    capture.clear();
}

void ModuleAdapter::SaveLog(const std::string& path) const {
    const auto endsWith = [&path](const char* suffix) {
        const std::string s = suffix;
        // Compares from the end backwards. The length test comes first, since a path shorter than
        // the suffix would be read past its start. Only the path is lowered, so "RUN.CSV" matches
        // but the suffix given must be lower case.
        return path.size() >= s.size() &&
               std::equal(s.rbegin(), s.rend(), path.rbegin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    std::string text;
    if (endsWith(".pcap")) {
        text = CaptureHeader() + capture;
    } else if (endsWith(".csv") || endsWith(".txt")) {
        const LogFormat format = endsWith(".csv") ? LogFormat::Csv : LogFormat::Text;
        text = LogHeaderLine(format);
        for (size_t row = 0; row < form.log.RowCount(); ++row) {
            text += LogRowLine(form.log, row, format);
        }
    } else {
        // Thrown before the file is opened, so a name with another suffix creates nothing.
        throw ModuleError(Kind::Usage, 0,
                          "save_log: name a .csv, .txt or .pcap file, not \"" + path + "\"");
    }
    Result<std::unique_ptr<OutputFile>> file = OutputFile::Open(path);
    if (!file) {
        throw ModuleError(Kind::System, EIO, "save_log: " + file.Error());
    }
    (*file)->Write(text);
    // Commit follows Write, and its failure is reported as an OSError with EIO, just like a failed
    // open.
    if (const Result<void> done = (*file)->Commit(); !done) {
        throw ModuleError(Kind::System, EIO, "save_log: " + done.Error());
    }
}
