// The USB device library as a loadable shared object.
#include "device/QvxFunctions.h"
#include "usb/UsbLibrary.h"

const QvxFunctions& ExportedFunctions() {
    return usb::Functions();
}
