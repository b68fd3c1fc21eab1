// The i2c-dev device library as a loadable shared object.
#include "device/QvxFunctions.h"
#include "i2cdev/I2cDevLibrary.h"

const QvxFunctions& ExportedFunctions() {
    return i2cdev::Functions();
}

// Only the kernel's buses make SMBus calls as the kernel does.
extern "C" {
uint32_t qvx_smbus(QvxHandle h, QvxSmbusCall* call) {
    return i2cdev::Functions().smbus(h, call);
}
uint32_t qvx_functions(QvxHandle h) {
    return i2cdev::Functions().functions(h);
}
}
