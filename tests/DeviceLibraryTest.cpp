/*
 * Covers the way from a choice of source to a usable function table: loading a shared library and
 * reporting why it failed, showing serials as text, choosing a source from options, environment or
 * last use, and parsing the options themselves. DeviceLibrary::Load yields a QvxFunctions table,
 * and the LibraryChoice tests check which table the rules pick. The choice depends on
 * TALBUS_QVXLINK, which belongs to the whole process, so the tests set it before a call and unset
 * it when done.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MemoryI2cKernel.h"
#include "device/DeviceLibrary.h"
#include "device/I2CAdapter.h"
#include "launch/LibraryChoice.h"
#include "usb/UsbLibrary.h"

namespace {

TEST(DeviceLibrary, LoadsTheSimulatedSharedLibrary) {
    DeviceLibrary::LoadResult loaded = DeviceLibrary::Load(TALBUS_QVXSIM_PATH);
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    const QvxFunctions& f = loaded.library.Functions();
    const QvxHandle first = f.openAll();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(f.deviceCount(), 2u);  // the default bench
    uint16_t serial[10] = {};
    f.serial(first, serial);
    EXPECT_EQ(SerialToUtf8(serial, 10), "SIM00001");
    // deviceAt counts from 1, so 2 is the second of the two adapters.
    EXPECT_EQ(f.productId(f.deviceAt(2)), 0x1506u);

    // The same order as the connection dialog's OK: timeout first, then the enable report.
    // Transfers follow once I2C is on.
    f.setTimeout(first, 1000);
    I2CAdapter::EnableI2C(f, first, 0);
    I2CAdapter adapter{f};
    adapter.handle = first;
    adapter.slaveAddress = 0xA0;
    // WriteTransfer takes no arguments and sends what was parsed here. The assertions stop the
    // test before replies is read if a step failed.
    ASSERT_EQ(adapter.ParseHexBytes("00", " "), 2);
    ASSERT_EQ(adapter.WriteTransfer(), TransferResult::Ok);
    ASSERT_EQ(adapter.ReadTransfer(3), TransferResult::Ok);
    EXPECT_EQ(adapter.replies[0][2], 0x00);
    EXPECT_EQ(adapter.replies[0][4], 0x02);
    f.closeAll(first);
}

TEST(DeviceLibrary, MissingSymbolIsNamed) {
    const DeviceLibrary::LoadResult loaded = DeviceLibrary::Load(TALBUS_INCOMPLETE_PATH);
    EXPECT_FALSE(loaded.Ok());
    EXPECT_NE(loaded.error.find(TALBUS_INCOMPLETE_PATH), std::string::npos) << loaded.error;
    EXPECT_NE(loaded.error.find("'qvx_revision'"), std::string::npos) << loaded.error;
    // After a failed load the functions can still be called, and openAll answers null, so a search
    // simply finds nothing.
    EXPECT_EQ(loaded.library.Functions().openAll(), nullptr);
}

TEST(DeviceLibrary, UnloadableFileIsNamed) {
    // One path with a slash, and one bare name that the loader looks for in its own directories;
    // the error must quote either as given.
    for (const char* path : {"/nonexistent/libqvx.so", "no-such-library.so"}) {
        const DeviceLibrary::LoadResult loaded = DeviceLibrary::Load(path);
        EXPECT_FALSE(loaded.Ok());
        EXPECT_NE(loaded.error.find(std::string("'") + path + "'"), std::string::npos)
            << loaded.error;
    }
}

TEST(DeviceLibrary, SerialsOfAnyTextShownSafely) {
    struct Case {
        const char* name;
        std::vector<uint16_t> units;
        std::string shown;
    };
    // Text ends at the first zero, so the X after AB is dropped. The pair D83D DE00 joins to
    // U+1F600, four UTF-8 bytes, while a surrogate without its partner is escaped. Ten Z units
    // fill the buffer with no zero, so the length has to end the text.
    const Case cases[] = {
        {"Ascii", {'A', 'B', 0, 'X'}, "AB"},
        {"Accented", {0x00E4, 0x20AC, 0xD83D, 0xDE00, 0}, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"LoneSurrogates", {0xDC00, 'a', 0xD800, 0}, "\\u{DC00}a\\u{D800}"},
        {"FakeErrorLine", {'\n', 'E', 'r', 'r', 'o', 'r', ':', 0}, "\\x0AError:"},
        {"EscapeSequence", {0x1B, '[', '2', 'J', 0x7F, 0}, "\\x1B[2J\\x7F"},
        {"C1Control", {0x85, 0x9B, 'x', 0}, "\\u{0085}\\u{009B}x"},
        {"BidiOverrides",
         {0x202E, 'A', 0x2066, 0x2069, 0x202A, 0},
         "\\u{202E}A\\u{2066}\\u{2069}\\u{202A}"},
        {"NoTerminator", std::vector<uint16_t>(10, 'Z'), std::string(10, 'Z')},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> buffer = c.units;
        // Fills up to the ten units passed as length; shorter cases would otherwise be read past
        // their end.
        buffer.resize(10, 0);
        EXPECT_EQ(SerialToUtf8(buffer.data(), 10), c.shown) << c.name;
    }
}

TEST(LibraryChoice, OptionsWinOverTheEnvironment) {
    // A path that cannot load, so the simulated bench can succeed just when its option wins over
    // the variable.
    setenv("TALBUS_QVXLINK", "/nonexistent/env.so", 1);
    LibraryChoice sim = ChooseLibrary({true, "", ""});
    EXPECT_TRUE(sim.error.empty()) << sim.error;
    EXPECT_NE(sim.library.Functions().openAll(), nullptr);

    LibraryChoice fromEnv = ChooseLibrary({});
    // Without options the environment decides. A failure names its path and does not go on to
    // another source.
    EXPECT_NE(fromEnv.error.find("/nonexistent/env.so"), std::string::npos);
    EXPECT_EQ(fromEnv.library.Functions().openAll(), nullptr);

    // The system's library is absent here: the loader's reason ends its own
    // sentence before the hint.
    unsetenv("TALBUS_QVXLINK");
    LibraryChoice none = ChooseLibrary({});
    EXPECT_NE(none.error.find("libqvxlink.so"), std::string::npos) << none.error;
    EXPECT_NE(none.error.find(". Start with --i2c-dev to use the kernel's I2C buses or with --sim "
                              "to use the simulated bench."),
              std::string::npos)
        << none.error;
    // Never the kernel's buses on its own.
    EXPECT_EQ(none.library.Functions().openAll(), nullptr);
    // Set again to a path that fails, so the next success must come from the option's library.
    setenv("TALBUS_QVXLINK", "/nonexistent/env.so", 1);

    LibraryChoice option = ChooseLibrary({false, "", TALBUS_QVXSIM_PATH});
    EXPECT_TRUE(option.error.empty()) << option.error;
    unsetenv("TALBUS_QVXLINK");

    LibraryChoice badBench = ChooseLibrary({false, "/nonexistent/bench.json", ""});
    EXPECT_TRUE(badBench.fatalBench);
}

}  // namespace

namespace {

// The window's start without options: the source used last if it still
// loads, else the Quorvex library, else the kernel's buses when one opens,
// else the built-in bench. Here the system has no Quorvex library.
TEST(LibraryChoice, StartWithoutOptionsFindsASource) {
    const std::string bench = TALBUS_EEPROM_BENCH;
    struct Case {
        const char* name;
        std::optional<Source> remembered;
        const char* qvxlink;  // $TALBUS_QVXLINK, null: unset
        bool kernelBus;
        // Kind and path are both compared. The path is empty unless it came from remembered: a
        // library found through the environment is chosen without one.
        Source chosen;
    };
    // Buses used last are kept even with no bus present, while without that memory a missing bus
    // leads on to the simulated bench. A remembered file that is gone is passed over, for the
    // Quorvex library if that loads, else for the buses.
    const Case cases[] = {
        {"RememberedBench",
         Source{SourceKind::BenchFile, bench},
         nullptr,
         true,
         {SourceKind::BenchFile, bench}},
        {"RememberedBusesWithoutABus",
         Source{SourceKind::LinuxBuses, {}},
         nullptr,
         false,
         {SourceKind::LinuxBuses, {}}},
        {"RememberedBenchGone",
         Source{SourceKind::BenchFile, "/nonexistent/b.json"},
         TALBUS_QVXSIM_PATH,
         true,
         {SourceKind::QuorvexLibrary, {}}},
        {"QuorvexLibraryFirst",
         std::nullopt,
         TALBUS_QVXSIM_PATH,
         true,
         {SourceKind::QuorvexLibrary, {}}},
        {"RememberedLibraryGone",
         Source{SourceKind::QuorvexLibrary, "/nonexistent/q.so"},
         nullptr,
         true,
         {SourceKind::LinuxBuses, {}}},
        {"KernelBus", std::nullopt, nullptr, true, {SourceKind::LinuxBuses, {}}},
        {"NothingElse",
         std::nullopt,
         "/nonexistent/env.so",
         false,
         {SourceKind::SimulatedBench, {}}},
    };
    for (const Case& c : cases) {
        // Not passed to anything: it takes effect by existing, anew for each case.
        MemoryI2cKernel kernel({{"/dev/i2c-4"}});
        kernel.listNothing = !c.kernelBus;
        if (c.qvxlink != nullptr) {
            setenv("TALBUS_QVXLINK", c.qvxlink, 1);
        } else {
            unsetenv("TALBUS_QVXLINK");
        }
        const LibraryChoice choice = ChooseStartSource(c.remembered ? &*c.remembered : nullptr);
        // A fallback leaves no error, even where the remembered source failed to load.
        EXPECT_TRUE(choice.error.empty()) << c.name << ": " << choice.error;
        EXPECT_EQ(choice.source, c.chosen) << c.name;
        EXPECT_NE(choice.library.Functions().deviceCount, nullptr) << c.name;
    }
    unsetenv("TALBUS_QVXLINK");

    EXPECT_EQ(SourceLabel({SourceKind::QuorvexLibrary, "/x/libq.so"}), "Source: Quorvex library");
    EXPECT_EQ(SourceLabel({SourceKind::LinuxBuses, {}}), "Source: Linux I\u00B2C buses");
    EXPECT_EQ(SourceLabel({SourceKind::SimulatedBench, {}}), "Source: simulated bench");
    // Just the last part of the path is shown, with control characters escaped as in serials.
    EXPECT_EQ(SourceLabel({SourceKind::BenchFile, "/a/b/eeprom.json"}),
              "Source: bench eeprom.json");
    EXPECT_EQ(SourceLabel({SourceKind::BenchFile, "/a/\x1b[2J.json"}),
              "Source: bench \\x1B[2J.json");
}

// Each source's option, taken as the programs take it, names that source;
// its settings word and list name are its own.
TEST(Backends, EachOptionNamesItsOwnSource) {
    std::set<std::string> keys;
    std::set<std::string> names;
    for (const Backend& backend : Backends()) {
        SCOPED_TRACE(backend.option);
        // Compares addresses, so BackendOf must return the row of the same table, and the loop
        // must take rows by reference.
        EXPECT_EQ(&BackendOf(backend.kind), &backend);
        EXPECT_TRUE(keys.insert(backend.settingsKey).second);
        EXPECT_TRUE(names.insert(backend.name).second);
        std::vector<std::string> args = {backend.option};
        if (backend.optionValue != nullptr) {
            args.push_back("/some/file");
        }
        LibraryOptions options;
        std::string error;
        size_t i = 0;
        ASSERT_TRUE(TakeLibraryOption(args, i, options, error));
        EXPECT_TRUE(error.empty()) << error;
        // i ends on the last argument used, 0 for the option alone and 1 with a file name, so a
        // caller's loop can step on from it.
        EXPECT_EQ(i + 1, args.size());
        const Source source = SourceOf(options);
        EXPECT_EQ(source.kind, backend.kind);
        EXPECT_EQ(source.path, backend.optionValue != nullptr ? "/some/file" : "");
        EXPECT_NE(LibraryOptionsUsage().find(backend.option), std::string::npos);
        EXPECT_NE(LibraryOptionsHelp().find(std::string("  ") + backend.option), std::string::npos);
        if (backend.optionValue != nullptr) {
            std::vector<std::string> bare = {backend.option};
            size_t j = 0;
            // True even without the file name: the option was recognised, and the error says what
            // is missing.
            EXPECT_TRUE(TakeLibraryOption(bare, j, options, error));
            EXPECT_EQ(error, std::string(backend.option) + " needs a file name");
        }
    }
    LibraryOptions two;
    two.given = 2;
    EXPECT_EQ(LibraryOptionsError(two),
              "--sim, --bench, --i2c-dev, --qvxlink and --usb exclude each other");
    // The USB library's vendor is no source of its own, and never guessed.
    LibraryOptions usbOptions;
    std::string error;
    std::vector<std::string> vendor = {"--usb-vendor", "0x1d50"};
    size_t i = 0;
    ASSERT_TRUE(TakeLibraryOption(vendor, i, usbOptions, error));
    EXPECT_EQ(i, 1u);
    // Not counted in given, so the vendor can go with a source option without the exclusion error.
    EXPECT_EQ(usbOptions.given, 0);
    EXPECT_EQ(usb::Vendor().value_or(0), 0x1D50);
    // The vendor is kept outside the options object, so it is cleared here for whatever runs next.
    usb::SetVendor(std::nullopt);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--usb-vendor"}, {"--usb-vendor", "usb"}}) {
        size_t j = 0;
        ASSERT_TRUE(TakeLibraryOption(bad, j, usbOptions, error));
        EXPECT_EQ(error, "--usb-vendor needs a USB vendor ID, such as 0x1D50");
    }
}

}  // namespace
