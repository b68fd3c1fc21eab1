// talbus-cli's session, end to end, over an in-memory bus behind the i2c-dev
// library: the test build's entry point is the Session itself.
#include <gtest/gtest.h>

#include "MemoryI2cKernel.h"
#include "cli/Options.h"
#include "cli/Session.h"

namespace {

TEST(I2cDevCli, ScanWriteReadOnAKernelBus) {
    sim::SlaveConfig eeprom;
    eeprom.address = 0x50;
    eeprom.data = {0x10, 0x11, 0x12, 0x13};
    MemoryI2cKernel::BusSpec bus{"/dev/i2c-3", {eeprom}};
    bus.adapterName = "CP2112 SMBus Bridge";
    MemoryI2cKernel kernel({bus});

    Options options;
    ASSERT_FALSE(ParseArguments({"--i2c-dev", "write", "00 aa bb", "write", "00", "read", "3",
                                 "select", "0xa0", "read", "1", "history"},
                                options));
    const LibraryChoice choice = ChooseLibrary(options.library);
    ASSERT_TRUE(choice.error.empty());
    EXPECT_TRUE(choice.notice.empty());

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::atomic<bool> stop{false};
    Session session(options, choice.library.Functions(), stop);
    session.naming = choice.naming;
    const int status = session.Run(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(out,
              "I²C\t\tI²C slave device found: 0xA0 (7Bit: 0x50)\n\n"
              "Write\tc4\ta0 00 aa bb \nRead\t00\t\n\n"
              "Write\tc2\ta0 00 \nRead\t00\t\n\n"
              "Read\t03\taa bb 12 \n\n"
              "Read\t01\t13 \n\n"
              "History:\t00\nHistory:\t00 aa bb\n");
    // The bus by its own name, not as a Quorvex model.
    EXPECT_EQ(err, "Status: I²C bus: i2c-3 (CP2112 SMBus Bridge)\nStatus: Quorvex: None\n");
    EXPECT_EQ(kernel.openDescriptors, 0);
}

}  // namespace
