// The ten operations under their ABI names, for a loadable library made of a
// linked-in one: each forwards to the table the module gives.
#include "device/QvxFunctions.h"

extern "C" {

QvxHandle qvx_open_all(void) {
    return ExportedFunctions().openAll();
}
uint32_t qvx_close_all(QvxHandle first) {
    return ExportedFunctions().closeAll(first);
}
uint32_t qvx_read(QvxHandle h, uint32_t pipe, uint8_t* buffer, uint32_t length) {
    return ExportedFunctions().read(h, pipe, buffer, length);
}
uint32_t qvx_write(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length) {
    return ExportedFunctions().write(h, pipe, report, length);
}
uint32_t qvx_device_count(void) {
    return ExportedFunctions().deviceCount();
}
QvxHandle qvx_device_at(uint32_t n) {
    return ExportedFunctions().deviceAt(n);
}
uint32_t qvx_product_id(QvxHandle h) {
    return ExportedFunctions().productId(h);
}
uint32_t qvx_serial(QvxHandle h, uint16_t* buffer) {
    return ExportedFunctions().serial(h, buffer);
}
uint32_t qvx_set_timeout(QvxHandle h, uint32_t milliseconds) {
    return ExportedFunctions().setTimeout(h, milliseconds);
}
uint32_t qvx_revision(QvxHandle h) {
    return ExportedFunctions().revision(h);
}
// Only from a library that speaks the bus itself: their presence tells the
// host that a write ending without a STOP is honoured and that messages make
// one combined transfer.
#ifndef QVX_REPORTS_ONLY
uint32_t qvx_write_no_stop(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length) {
    const QvxFunctions& functions = ExportedFunctions();
    return functions.writeNoStop != nullptr ? functions.writeNoStop(h, pipe, report, length)
                                            : functions.write(h, pipe, report, length);
}
uint32_t qvx_transfer(QvxHandle h, QvxMessage* messages, uint32_t count,
                      QvxTransferStatus* status) {
    const QvxFunctions& functions = ExportedFunctions();
    if (functions.transfer != nullptr) {
        return functions.transfer(h, messages, count, status);
    }
    if (status != nullptr) {
        *status = QvxTransferStatus{0, 0, 0xFF, 0, 0};
    }
    return 0;
}
#endif

}  // extern "C"
