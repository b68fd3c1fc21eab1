#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "connection/LibraryChoice.h"
#include "device/DeviceLibrary.h"
#include "device/I2CAdapter.h"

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
    EXPECT_EQ(f.productId(f.deviceAt(2)), 0x1506u);

    f.setTimeout(first, 1000);
    I2CAdapter::EnableI2C(f, first, 0);
    I2CAdapter adapter{f};
    adapter.handle = first;
    adapter.slaveAddress = 0xA0;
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
    EXPECT_EQ(loaded.library.Functions().openAll(), nullptr);
}

TEST(DeviceLibrary, UnloadableFileIsNamed) {
    for (const char* path : {"/nonexistent/libqvx.so", "no-such-library.so"}) {
        const DeviceLibrary::LoadResult loaded = DeviceLibrary::Load(path);
        EXPECT_FALSE(loaded.Ok());
        EXPECT_NE(loaded.error.find(std::string("'") + path + "'"), std::string::npos)
            << loaded.error;
    }
}

TEST(DeviceLibrary, SerialsOfAnyText) {
    const uint16_t ascii[10] = {'A', 'B', 0, 'X'};
    EXPECT_EQ(SerialToUtf8(ascii, 10), "AB");
    const uint16_t accented[10] = {0x00E4, 0x20AC, 0xD83D, 0xDE00, 0};
    EXPECT_EQ(SerialToUtf8(accented, 10), "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
    const uint16_t lone[10] = {0xDC00, 'a', 0};
    EXPECT_EQ(SerialToUtf8(lone, 10),
              "\xEF\xBF\xBD"
              "a");
    uint16_t full[10];
    std::fill(std::begin(full), std::end(full), 'Z');  // no terminator: stop at the buffer's end
    EXPECT_EQ(SerialToUtf8(full, 10), std::string(10, 'Z'));
}

TEST(LibraryChoice, OptionsWinOverTheEnvironment) {
    setenv("TALBUS_QVXLINK", "/nonexistent/env.so", 1);
    LibraryChoice sim = ChooseLibrary({true, "", ""});
    EXPECT_TRUE(sim.error.empty()) << sim.error;
    EXPECT_NE(sim.library.Functions().openAll(), nullptr);

    LibraryChoice fromEnv = ChooseLibrary({});
    EXPECT_NE(fromEnv.error.find("/nonexistent/env.so"), std::string::npos);
    EXPECT_EQ(fromEnv.library.Functions().openAll(), nullptr);

    LibraryChoice option = ChooseLibrary({false, "", TALBUS_QVXSIM_PATH});
    EXPECT_TRUE(option.error.empty()) << option.error;
    unsetenv("TALBUS_QVXLINK");

    LibraryChoice badBench = ChooseLibrary({false, "/nonexistent/bench.json", ""});
    EXPECT_TRUE(badBench.fatalBench);
}

}  // namespace
