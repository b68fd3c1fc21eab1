// The i2c-dev device library as a loadable shared object: the ten operations
// under their ABI names.
#include "device/qvxlink.h"
#include "i2cdev/I2cDevLibrary.h"

extern "C" {

QvxHandle qvx_open_all(void) {
    return i2cdev::OpenAll();
}
uint32_t qvx_close_all(QvxHandle first) {
    return i2cdev::CloseAll(first);
}
uint32_t qvx_read(QvxHandle h, uint32_t pipe, uint8_t* buffer, uint32_t length) {
    return i2cdev::Read(h, pipe, buffer, length);
}
uint32_t qvx_write(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length) {
    return i2cdev::Write(h, pipe, report, length);
}
uint32_t qvx_device_count(void) {
    return i2cdev::DeviceCount();
}
QvxHandle qvx_device_at(uint32_t n) {
    return i2cdev::DeviceAt(n);
}
uint32_t qvx_product_id(QvxHandle h) {
    return i2cdev::ProductId(h);
}
uint32_t qvx_serial(QvxHandle h, uint16_t* buffer) {
    return i2cdev::Serial(h, buffer);
}
uint32_t qvx_set_timeout(QvxHandle h, uint32_t milliseconds) {
    return i2cdev::SetTimeout(h, milliseconds);
}
uint32_t qvx_revision(QvxHandle h) {
    return i2cdev::Revision(h);
}

}  // extern "C"
