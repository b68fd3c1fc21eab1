// The i2c-dev device library as a loadable shared object.
#include "device/QvxFunctions.h"
#include "i2cdev/I2cDevLibrary.h"

const QvxFunctions& ExportedFunctions() {
    return i2cdev::Functions();
}
