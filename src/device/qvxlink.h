/* SPDX-License-Identifier: MIT
 *
 * qvxlink.h - the device library interface of Quorvex USB I2C adapters.
 *
 * A device library is a shared object that exports the ten C functions below
 * with default visibility. Talbus binds them by name at run time, so this
 * header is the only thing a library for other adapter hardware needs.
 *
 * Conventions:
 *  - A QvxHandle names one opened adapter. It is opaque to the caller and owned
 *    by the library: it stays valid from the qvx_open_all() that opened the
 *    adapter until qvx_close_all(). NULL means "no adapter".
 *  - All numbers are 32-bit unsigned. Every function may be called with a NULL
 *    or closed handle and must then fail without touching any buffer.
 *  - A report is a fixed-size block of bytes moved on one pipe of the adapter.
 *    Lengths are in bytes. A transfer succeeded only when the result equals the
 *    length asked for.
 *  - Calls come from one thread at a time; qvx_read() and qvx_write() block.
 *
 * The numbers in brackets are the ordinals of the original library, kept for
 * diagnostics only. qvx_write_no_stop() at the end is optional: Talbus looks
 * it up at load and uses it only when a library exports it; the adapters' own
 * library does not.
 */
#ifndef TALBUS_QVXLINK_H
#define TALBUS_QVXLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QVX_EXPORT __attribute__((visibility("default")))
#else
#define QVX_EXPORT
#endif

typedef void* QvxHandle;

/* [1] Opens every attached adapter. Returns the handle of the first one, NULL
 * when none is attached. Calling it again while adapters are open keeps them
 * open and returns the same first handle. */
QVX_EXPORT QvxHandle qvx_open_all(void);

/* [2] Closes every adapter that qvx_open_all() opened. `first` is the handle
 * that qvx_open_all() returned. No handle may be used afterwards. */
QVX_EXPORT uint32_t qvx_close_all(QvxHandle first);

/* [3] Reads one report of `length` bytes from `pipe` into `buffer` (which holds
 * at least `length` bytes). Waits at most the time-out of qvx_set_timeout().
 * Returns the number of bytes read: `length` on success, anything else (usually
 * 0) when no report came in time or the arguments do not fit the adapter. */
QVX_EXPORT uint32_t qvx_read(QvxHandle h, uint32_t pipe, uint8_t* buffer, uint32_t length);

/* [4] Writes one report of `length` bytes from `report` to `pipe`. Returns the
 * number of bytes written: `length` on success. */
QVX_EXPORT uint32_t qvx_write(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length);

/* [8] Number of opened adapters; they are numbered 1 to this count. */
QVX_EXPORT uint32_t qvx_device_count(void);

/* [9] Handle of opened adapter `n`, counted from 1; NULL when there is none. */
QVX_EXPORT QvxHandle qvx_device_at(uint32_t n);

/* [11] USB product ID of the adapter; 0 for a NULL or unknown handle, and for
 * an adapter that is gone (unplugged): Talbus asks after a call that failed,
 * to tell a lost adapter from a slow one. */
QVX_EXPORT uint32_t qvx_product_id(QvxHandle h);

/* [12] Writes the serial number into `buffer`, which holds 10 UTF-16 code
 * units: at most 9 units of text, then a NUL. Returns the number of text units
 * written (the caller does not rely on it). */
QVX_EXPORT uint32_t qvx_serial(QvxHandle h, uint16_t* buffer);

/* [13] Sets how long qvx_read() on this handle waits for a report, in
 * milliseconds. Returns nonzero on success. */
QVX_EXPORT uint32_t qvx_set_timeout(QvxHandle h, uint32_t milliseconds);

/* [17] Firmware revision number of the adapter (shown in hexadecimal). */
QVX_EXPORT uint32_t qvx_revision(QvxHandle h);

/* Optional. Like qvx_write(), for the write report that ends a write
 * transfer (its last-report flag set): the adapter sends no STOP, so that the
 * read request that follows on this handle continues the transfer after a
 * repeated start. The write and the read make one combined transfer, as a
 * register read of many chips needs (the register number written, then the
 * register read, with no STOP between). The caller writes that read request
 * before it reads this report's reply, so a library may answer the held write
 * only once the bus has made both: the write's reply first (0x80 when the
 * slave did not acknowledge it), then the read's replies. When the held write
 * was not acknowledged the transfer ended there: the read is not made and its
 * request is answered with one refusing reply (0x80). When any other report
 * follows instead, the held write is finished with a STOP first. Returns
 * `length` on success. Without this function the write ends with a STOP and
 * the read follows as a transfer of its own. */
QVX_EXPORT uint32_t qvx_write_no_stop(QvxHandle h, uint32_t pipe, const uint8_t* report,
                                      uint32_t length);

#ifdef __cplusplus
}
#endif

#endif /* TALBUS_QVXLINK_H */
