// talbus._core: the adapter of the Python module. SMBus and i2c_msg, written
// in Python on top of it, are in talbus/__init__.py.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>

#include "Version.h"
#include "python/ModuleAdapter.h"

namespace py = pybind11;

namespace {

// The text of the ModuleError that Run, Exclusive and close() throw when they find busy set. Its
// kind is Rule, which the translator below turns into RuntimeError.
constexpr const char* kOneAtATime =
    "talbus: an Adapter runs one command at a time, and another thread's command is "
    "running on it; give each thread an Adapter of its own, or hold a lock around its use";

// Python's main thread, the one signal handlers run on.
unsigned long mainThread = 0;

// An adapter as Python holds it: its calls release the GIL, end early on
// Ctrl+C, and come from one thread at a time.
struct PyAdapter {
    // Made by open() with the GIL released. close() keeps the object rather than resetting it, so
    // the tests for use after closing ask Closed() as well as the pointer.
    std::unique_ptr<ModuleAdapter> inner;
    // True while Run or Exclusive has the adapter. It is atomic because its claim is a single
    // exchange: of two threads that arrive together, one reads false and goes on, the other reads
    // true and is refused instead of being made to wait.
    std::atomic<bool> busy{false};
};

// Runs `job` on the adapter with the GIL released. Ctrl+C, noticed between
// reports, ends it there as Cancel does, and KeyboardInterrupt follows.
template <typename Job>
auto Run(PyAdapter& self, Job&& job) {
    using Result = decltype(job(*self.inner));
    // A null adapter and a closed one are refused alike, before busy is claimed, so nothing has to
    // be undone. The Usage kind reaches Python as ValueError.
    if (!self.inner || self.inner->Closed()) {
        throw ModuleError(ModuleError::Kind::Usage, 0, "the adapter is closed");
    }
    // exchange sets the flag and returns its old value in one step. A separate test and store
    // would let two threads both see false.
    if (self.busy.exchange(true)) {
        throw ModuleError(ModuleError::Kind::Rule, 0, kOneAtATime);
    }
    // Declared only after the claim succeeded: a refused caller must not clear the flag that
    // belongs to the running command. Its destructor covers the plain return and every throw
    // below.
    struct Done {
        PyAdapter& self;
        ~Done() {
            // The poll goes before the flag does. Once busy is false another command may start and
            // install its own poll, which this line would then wipe.
            self.inner->interrupted = nullptr;
            self.busy = false;
        }
    } done{self};
    // Only the main thread runs signal handlers; it looks now and then, so
    // that a command does not wait for the GIL at every report.
    if (PyThread_get_thread_ident() == mainThread) {
        // Called by the command while the GIL is released; true asks it to end. The lambda is
        // mutable because it keeps the time of its last look between calls.
        self.inner->interrupted = [last = std::chrono::steady_clock::time_point{}]() mutable {
            const auto now = std::chrono::steady_clock::now();
            // Under 10 ms since the last look it answers false without touching the GIL. After a
            // look at 100 ms, polls at 104 and 109 ms return here, and the one at 110 ms looks
            // again.
            if (now - last < std::chrono::milliseconds(10)) {
                return false;
            }
            last = now;
            // PyErr_CheckSignals needs the GIL, which Run has released, so it is taken for this
            // one look and given back on return.
            const py::gil_scoped_acquire gil;
            // Nonzero means a signal handler raised. The Python error stays pending on this
            // thread, and Run picks it up after the job has ended.
            return PyErr_CheckSignals() != 0;
        };
    }
    // The job's exception is kept rather than let through, because a pending Python error has to
    // be looked for first, with the GIL held again.
    std::exception_ptr failed;
    // std::optional cannot hold void, so a job without a result gets an unused bool here. For the
    // others the optional spares Result a default constructor.
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    {
        // From here to the end of the block no Python object may be touched. The jobs therefore
        // work on C++ values converted beforehand, and results become Python objects after Run
        // returns.
        const py::gil_scoped_release released;
        try {
            if constexpr (std::is_void_v<Result>) {
                job(*self.inner);
            } else {
                result = job(*self.inner);
            }
        } catch (...) {
            failed = std::current_exception();
        }
    }
    // A pending Python error wins over both the result and the job's own exception: the caller
    // sees the KeyboardInterrupt, not the failure that ending the command may have caused.
    if (PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
    if constexpr (!std::is_void_v<Result>) {
        // Reached only when the job neither threw nor was interrupted, so the optional holds a
        // value.
        return std::move(*result);
    }
}

// Runs `job` while no command runs, holding the GIL (the log is read and
// written by commands).
template <typename Job>
auto Exclusive(PyAdapter& self, Job&& job) {
    // The same claim as in Run, so a log call is refused while a command runs with the GIL
    // released, and a command is refused while the log is in use. There is no test for a closed
    // adapter here.
    if (self.busy.exchange(true)) {
        throw ModuleError(ModuleError::Kind::Rule, 0, kOneAtATime);
    }
    struct Done {
        PyAdapter& self;
        ~Done() { self.busy = false; }
    } done{self};
    // The job runs with the GIL held, so it may build Python objects, as the log property does.
    // The flag is cleared once the result is made.
    return job();
}

// Turns an option or path into text: 400000 becomes "400000", and a str or path object goes
// through os.fspath.
std::string Text(const py::object& value) {
    // In Python bool is a subclass of int, so without the second test True would pass as "1". Here
    // it goes on to os.fspath, which raises TypeError.
    if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
        return std::to_string(value.cast<long long>());
    }
    return py::str(py::module_::import("os").attr("fspath")(value)).cast<std::string>();
}

// None means that the option was not given and stays nullopt, which differs from an empty text.
std::optional<std::string> OptionalText(const py::object& value) {
    return value.is_none() ? std::nullopt : std::optional(Text(value));
}

// What an OSError of a transfer says: the errno, and why in words.
py::tuple Failure(const MessageTransfer& done) {
    // The errno and the words are found separately: `cannot` is taken first, and the missing
    // acknowledge is named only if that is empty, no error number is set and the transfer was
    // refused. In other cases the text may stay empty beside an errno.
    const int error = done.Errno();
    std::string why = done.cannot;
    if (why.empty() && done.error == 0 && done.Refused()) {
        why = "the slave did not acknowledge";
    }
    return py::make_tuple(error, why);
}

// A memory file's path, or the bytes themselves.
std::pair<std::string, bool> MemoryData(const py::object& data) {
    // The bool of the pair tells a path (true) from contents (false). Callers run this before Run,
    // since it calls into Python and needs the GIL.
    if (py::isinstance<py::bytes>(data) || py::isinstance<py::bytearray>(data)) {
        return {py::bytes(data).cast<std::string>(), false};
    }
    // A str is taken as a file's path, never as data; so is any object with __fspath__, such as
    // pathlib.Path.
    if (py::isinstance<py::str>(data) || py::hasattr(data, "__fspath__")) {
        return {Text(data), true};
    }
    // Whatever else the bytes constructor takes is data: the list [1, 255] becomes two bytes. What
    // it does not take raises its own Python error.
    return {py::bytes(py::module_::import("builtins").attr("bytes")(data)).cast<std::string>(),
            false};
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "Talbus's adapters: the core of the talbus module.";
    // Asked of the threading module instead of taking the current thread, because the module may
    // be imported first on another one. The ident is the same number that
    // PyThread_get_thread_ident returns in Run.
    mainThread = py::module_::import("threading")
                     .attr("main_thread")()
                     .attr("ident")
                     .cast<unsigned long>();
    m.attr("__version__") = kVersionText;

    // Maps ModuleError's three kinds to ValueError, RuntimeError and OSError. Any other exception
    // leaves the rethrow uncaught, and pybind11 then offers it to its other translators.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const ModuleError& e) {
            switch (e.kind) {
                case ModuleError::Kind::Usage:
                    PyErr_SetString(PyExc_ValueError, e.what());
                    return;
                case ModuleError::Kind::Rule:
                    PyErr_SetString(PyExc_RuntimeError, e.what());
                    return;
                case ModuleError::Kind::System: {
                    // The system's words for the number come first, then the module's own text.
                    // Error 2 with the text "bench.ini" reads "No such file or directory:
                    // bench.ini" on Linux.
                    const std::string text = std::string(std::strerror(e.error)) + ": " + e.what();
                    // The tuple becomes the constructor's arguments. With two of them OSError
                    // fills in errno and strerror and picks its subclass, so number 2 arrives as
                    // FileNotFoundError.
                    PyErr_SetObject(PyExc_OSError, py::make_tuple(e.error, text).ptr());
                    return;
                }
            }
        }
    });

    // No constructor is bound, so Python code cannot make an Adapter by calling the class; objects
    // come from open() below.
    py::class_<PyAdapter>(m, "Adapter", R"doc(
An I2C adapter connected as Talbus connects it: a Quorvex adapter, a kernel
I2C bus, or one of the simulated bench. Made by talbus.open(); closed by
close() or at the end of a with block. Its commands release the GIL, end
between reports on Ctrl+C (KeyboardInterrupt), and run one at a time: a
second thread that uses it while a command runs gets RuntimeError.
Addresses are 7-bit, as smbus2 and i2c-tools take them.)doc")
        .def("close", [](PyAdapter& self) {
                // Not routed through Run, which throws on an adapter that is closed already. A
                // close during a command gets the same refusal as a second command.
                if (self.busy) {
                    throw ModuleError(ModuleError::Kind::Rule, 0, kOneAtATime);
                }
                if (self.inner) {
                    const py::gil_scoped_release released;
                    self.inner->Close();
                }
            }, "Switches I2C off and lets the adapter go. Nothing works after it.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](py::object self, py::args) { self.attr("close")(); })
        .def_property_readonly("closed", [](const PyAdapter& self) {
                return !self.inner || self.inner->Closed();
            }, "Whether close() was called.")
        .def_property_readonly("name", [](const PyAdapter& self) {
                return self.inner ? self.inner->Entry() : std::string();
            }, "The adapter's device list entry, as the programs list it.")
        .def_property_readonly("kernel_bus", [](const PyAdapter& self) {
                return self.inner && self.inner->KernelBus();
            }, "Whether this is a kernel I2C bus (SMBus calls go to the kernel as they are).")
        .def("scan", [](PyAdapter& self) {
                return Run(self, [](ModuleAdapter& a) { return a.Scan(); });
            }, "Probes the bus; the 7-bit addresses that answered (those a kernel driver holds too).")
        .def("funcs", [](PyAdapter& self) {
                return Run(self, [](ModuleAdapter& a) { return a.Functions(); });
            }, "What the bus can do, as the kernel's I2C_FUNCS word (smbus2's SMBus.funcs).")
        .def("_smbus",
             [](PyAdapter& self, int address, int readWrite, int command, int size,
                const py::bytes& data, bool force, bool pec) {
                 // The braces zero the whole call, so data shorter than the block is followed by
                 // zeros.
                 QvxSmbusCall call{};
                 // Checked as int, before the cast: -1 would otherwise become 0xFFFF.
                 if (address < 0 || address > 0x7F) {
                     throw ModuleError(ModuleError::Kind::Usage, 0, "no 7-bit address: " +
                                                                       std::to_string(address));
                 }
                 call.address = static_cast<uint16_t>(address);
                 call.read_write = static_cast<uint8_t>(readWrite);
                 call.command = static_cast<uint8_t>(command);
                 call.size = static_cast<uint32_t>(size);
                 // Copies the bytes with their length, embedded zeros included, while the GIL is
                 // held.
                 const std::string given = data;
                 // Bounded by the block's size: longer data is cut there, and shorter data leaves
                 // the rest at zero.
                 std::memcpy(call.data, given.data(), std::min(given.size(), sizeof call.data));
                 call.force = force ? 1 : 0;
                 call.pec = pec ? 1 : 0;
                 const MessageTransfer done =
                     Run(self, [&call](ModuleAdapter& a) { return a.Smbus(call); });
                 const py::tuple failure = Failure(done);
                 // The errno is the call's own; only the words come from Failure. The whole data
                 // block is returned whatever the size asked for, so the Python side has to cut
                 // out its part.
                 return py::make_tuple(
                     call.error, failure[1],
                     py::bytes(reinterpret_cast<const char*>(call.data), sizeof call.data));
             },
             "One SMBus call: (errno, why, data), errno 0 when made.")
        .def("_transfer",
             [](PyAdapter& self, const py::list& wanted) {
                 // All messages are converted and checked before the adapter is touched, so one
                 // bad address means that nothing of the list is sent.
                 std::vector<I2CMessage> messages;
                 for (const py::handle item : wanted) {
                     const auto [address, read, bytes] =
                         item.cast<std::tuple<int, bool, py::bytes>>();
                     // The test has to come before the cast to eight bits below, which would turn
                     // 0x150 into 0x50 and address another slave.
                     if (address < 0 || address > 0x7F) {
                         throw ModuleError(ModuleError::Kind::Usage, 0,
                                           "no 7-bit address: " + std::to_string(address));
                     }
                     const std::string text = bytes;
                     // The tuple has no length of its own, so a read's length can only be given by
                     // the size of its bytes.
                     messages.push_back({static_cast<uint8_t>(address), read,
                                         std::vector<uint8_t>(text.begin(), text.end())});
                 }
                 // The messages are passed by reference and read again below, where the bytes of
                 // each are handed back.
                 const MessageTransfer done =
                     Run(self, [&messages](ModuleAdapter& a) { return a.Transfer(messages); });
                 py::list got;
                 for (const I2CMessage& message : messages) {
                     // One entry for each message in the order asked, writes included, so that the
                     // caller can match them by index.
                     got.append(py::bytes(reinterpret_cast<const char*>(message.bytes.data()),
                                          message.bytes.size()));
                 }
                 const py::tuple failure = Failure(done);
                 // A transfer that was made reports 0 whatever Errno() says; the words are still
                 // those of Failure.
                 return py::make_tuple(done.made ? 0 : done.Errno(), failure[1], got);
             },
             "Messages (address, read, bytes) as one combined transfer: (errno, why, bytes of each).")
        .def("read_memory",
             [](PyAdapter& self, const std::string& part, int address) {
                 // The job returns a C++ vector, and the bytes object is made after Run, because
                 // Python objects cannot be created while the GIL is released.
                 const std::vector<uint8_t> bytes = Run(self, [&](ModuleAdapter& a) {
                     return a.ReadMemory(part, address);
                 });
                 return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
             },
             py::arg("part"), py::arg("address"),
             "Reads the whole serial EEPROM `part` (24C02, 24C256, ...) at `address`.")
        .def("write_memory",
             [](PyAdapter& self, const std::string& part, int address, const py::object& data) {
                 const auto [given, isPath] = MemoryData(data);
                 // The structured bindings are captured by initializers, since not every compiler
                 // accepts them in a plain capture. `given` is by reference, which holds because
                 // Run ends before this function does.
                 Run(self, [&, &given = given, isPath = isPath](ModuleAdapter& a) {
                     a.WriteMemory(part, address, given, isPath);
                 });
             },
             py::arg("part"), py::arg("address"), py::arg("data"),
             "Programs `data` (bytes from address 0, or a memory file's path: raw or Intel\n"
             "HEX) into the memory: only the pages that differ, each write cycle waited\n"
             "out, what was written read back and compared. OSError when any of it fails.")
        .def("verify_memory",
             [](PyAdapter& self, const std::string& part, int address, const py::object& data) {
                 const auto [given, isPath] = MemoryData(data);
                 return Run(self, [&, &given = given, isPath = isPath](ModuleAdapter& a) {
                     return a.VerifyMemory(part, address, given, isPath);
                 });
             },
             py::arg("part"), py::arg("address"), py::arg("data"),
             "Whether the memory holds `data` (bytes or a memory file's path).")
        .def("get",
             [](PyAdapter& self, int address, const std::string& text) {
                 return Run(self, [&](ModuleAdapter& a) { return a.Get(address, text); });
             },
             py::arg("address"), py::arg("text"),
             "talbus-cli's get: \"REG [b|w|c|i N]\"; what it prints (as i2cget prints it).")
        .def("set",
             [](PyAdapter& self, int address, const std::string& text) {
                 Run(self, [&](ModuleAdapter& a) { a.Set(address, text); });
             },
             py::arg("address"), py::arg("text"),
             "talbus-cli's set: \"REG VALUE [b|w]\" or \"REG V1 V2 ... i\".")
        .def("dump",
             [](PyAdapter& self, int address, const std::string& text) {
                 return Run(self, [&](ModuleAdapter& a) { return a.Dump(address, text); });
             },
             py::arg("address"), py::arg("text") = "",
             "talbus-cli's dump: \"[b|w|c|i] [FIRST-LAST]\"; the table i2cdump prints.")
        .def("_part_get",
             [](PyAdapter& self, const std::string& part, int address, const std::string& name) {
                 const ModuleAdapter::PartValue got = Run(
                     self, [&](ModuleAdapter& a) { return a.PartGet(part, address, name); });
                 // Both arms are wrapped as py::object because the conditional needs one common
                 // type for a str and None.
                 return py::make_tuple(got.value, got.named ? py::object(py::str(*got.named))
                                                            : py::object(py::none()),
                                       got.unit, got.line);
             },
             "A register or field by name: (value, named value or None, unit, line).")
        .def("_part_set",
             [](PyAdapter& self, const std::string& part, int address, const std::string& name,
                const std::string& value) {
                 Run(self, [&](ModuleAdapter& a) { a.PartSet(part, address, name, value); });
             },
             "A register or field by name set from a value in its unit, raw 0x..., or a name.")
        .def("_part_registers",
             [](PyAdapter& self, const std::string& part) {
                 // Goes past both Run and Exclusive, so it is answered while a command runs and
                 // does not test for a closed adapter.
                 return self.inner ? self.inner->PartRegisters(part) : std::vector<std::string>();
             },
             "The readable registers of a part, in their order.")
        .def_property_readonly("log", [](PyAdapter& self) {
                // Each row is copied into a Python tuple under the claim, so the returned list
                // stays as it is when later commands add to the log.
                return Exclusive(self, [&self] {
                    py::list rows;
                    if (self.inner) {
                        for (const auto& row : self.inner->Log()) {
                            rows.append(py::make_tuple(row[0], row[1], row[2]));
                        }
                    }
                    return rows;
                });
            }, "The transfer log's rows as (Typ, Flag, Data); a separator is three empty texts.")
        .def("save_log",
             [](PyAdapter& self, const py::object& path) {
                 // The path is converted before the claim: a value that is no path raises its
                 // TypeError without touching the log.
                 const std::string file = Text(path);
                 Exclusive(self, [&] {
                     if (self.inner) {
                         self.inner->SaveLog(file);
                     }
                 });
             },
             py::arg("path"),
             "Writes the log whole or not at all, by the name's suffix: .csv, .txt, or\n"
             ".pcap for a capture Wireshark reads (every message that reached the bus).")
        .def("clear_log", [&](PyAdapter& self) {
                Exclusive(self, [&self] {
                    if (self.inner) {
                        self.inner->ClearLog();
                    }
                });
            }, "Empties the log and the capture.");

    m.def(
        "open",
        [](const std::string& source, const py::object& bench, const py::object& library,
           const py::object& bus, const py::object& usbVendor, const py::object& adapter,
           const py::object& speed) {
            OpenRequest request;
            request.source = source;
            // OptionalText leaves an option given as None unset. Numbers become decimal text, so
            // bus=7 arrives as "7" and speed=400000 as "400000".
            request.bench = OptionalText(bench);
            request.library = OptionalText(library);
            request.bus = OptionalText(bus);
            // A number is the ID itself; a text is read as the option reads it (hex).
            if (py::isinstance<py::int_>(usbVendor)) {
                char hex[16];
                // 4660 becomes "0x1234". Through OptionalText it would be "4660", which a hex
                // reading takes for 0x4660. The longest text, "0x" with eight digits, fits the 16
                // bytes.
                std::snprintf(hex, sizeof hex, "0x%x", usbVendor.cast<unsigned>());
                request.usbVendor = hex;
            } else {
                request.usbVendor = OptionalText(usbVendor);
            }
            request.adapter = OptionalText(adapter);
            request.speed = OptionalText(speed);
            auto made = std::make_unique<PyAdapter>();
            {
                // Connecting may take a while, so other Python threads run meanwhile. If the
                // constructor throws, the GIL is taken back, `made` is freed, and no Adapter
                // reaches Python.
                const py::gil_scoped_release released;
                made->inner = std::make_unique<ModuleAdapter>(request);
            }
            return made;
        },
        py::arg("source") = "sim", py::kw_only(), py::arg("bench") = py::none(),
        py::arg("library") = py::none(), py::arg("bus") = py::none(),
        py::arg("usb_vendor") = py::none(), py::arg("adapter") = py::none(),
        py::arg("speed") = py::none(),
        R"doc(Connects to an adapter of a source, as talbus-cli's options choose it:
"sim" the built-in simulated bench, "bench" a bench file (bench=PATH),
"library" the Quorvex library (library=PATH, else the usual places),
"i2c-dev" a kernel I2C bus (bus=7, "i2c-7" or "/dev/i2c-7"), "usb" Quorvex
adapters over USB (usb_vendor=ID). adapter= picks a device list entry (its
position or serial) where the source lists several; speed= as "400k" or
400000 (a kernel bus keeps its own). Returns an Adapter.)doc");
}
