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
 * diagnostics only. qvx_write_no_stop(), qvx_transfer(), qvx_smbus() and
 * qvx_functions() at the end are optional: Talbus looks them up at load and
 * uses each only when a library exports it; the adapters' own library exports
 * none of them.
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

/* The units qvx_serial()'s buffer holds, the NUL included. */
#define QVX_SERIAL_UNITS 10u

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

/* One message of qvx_transfer(), as the kernel's struct i2c_msg has it. */
typedef struct QvxMessage {
    uint16_t address; /* the 7-bit address */
    uint16_t flags;   /* QVX_MESSAGE_READ for a read, else 0 */
    uint16_t length;  /* bytes to write, or to read */
    uint8_t* buffer;  /* a write's bytes; room for a read's, which it fills */
} QvxMessage;

#define QVX_MESSAGE_READ 0x0001u
/* The most messages in one qvx_transfer(), and the most bytes of one message
 * that Talbus asks for, as the kernel's I2C_RDWR allows them. */
#define QVX_MOST_MESSAGES 42u
#define QVX_MOST_MESSAGE_BYTES 8192u

/* What qvx_transfer() did when the bus did not make every message. */
typedef struct QvxTransferStatus {
    uint32_t failed; /* the message refused (counted from 0); those before it
                        were made, unless `reason` says that nothing reached
                        the bus; QVX_UNKNOWN when the library cannot tell */
    uint32_t taken;  /* of that message, the bytes acknowledged before the
                        refusal: 0 when its address was not; QVX_UNKNOWN when
                        the library cannot tell */
    uint8_t status;  /* 0x80: not acknowledged (as a refusing reply's byte 1);
                        0xFF: the adapter failed, nothing is known */
    uint8_t reason;  /* as a refusing reply's byte 2: nothing reached the bus
                        because a kernel driver holds the address (0x01) or
                        the bus can make no such transfer (0x02); else 0 */
    int32_t error;   /* the errno a kernel gave for the failure, else 0; the
                        caller sets it to 0 first, so a library built before
                        this field, which never writes it, leaves 0 */
} QvxTransferStatus;

#define QVX_UNKNOWN 0xFFFFFFFFu

/* Optional. Makes `count` messages (1 to QVX_MOST_MESSAGES) one combined
 * transfer: a START, a repeated start before each message after the first
 * (a message may name another address), one STOP at the end, as the kernel's
 * I2C_RDWR makes it. Returns `count` when the bus made every message, each
 * read's buffer filled; otherwise the messages made before the bus refused
 * one (0 when none was, or the library cannot tell), the transfer ended there
 * with a STOP, and `*status` (when not NULL) says what happened. Reports written
 * before and after are not part of it: a write held open by
 * qvx_write_no_stop() is finished with a STOP first. */
QVX_EXPORT uint32_t qvx_transfer(QvxHandle h, QvxMessage* messages, uint32_t count,
                                 QvxTransferStatus* status);

/* One SMBus call of qvx_smbus(), as the kernel's I2C_SMBUS request and
 * union i2c_smbus_data have it. */
typedef struct QvxSmbusCall {
    uint16_t address;   /* the 7-bit address */
    uint8_t read_write; /* 1: read, 0: write */
    uint8_t command;    /* the command (register) byte */
    uint32_t size;      /* the kernel's I2C_SMBUS_QUICK (0) to I2C_SMBUS_I2C_BLOCK_DATA (8) */
    uint8_t data[34];   /* byte, word (low byte first) or block (its count first) */
    uint8_t force;      /* nonzero: the address even where a kernel driver holds it */
    uint8_t pec;        /* nonzero: with packet error checking */
    int32_t error;      /* out: 0, or the errno the call failed with */
} QvxSmbusCall;

/* Optional. Makes one SMBus call on the bus, as the kernel makes it. Returns
 * nonzero when it was made (a read's data filled in); 0 with `call->error`
 * set otherwise: the kernel's errno unchanged (ENXIO: the slave did not
 * answer; EBUSY: a kernel driver holds the address and `force` was not
 * given), EOPNOTSUPP for a call the bus cannot make. */
QVX_EXPORT uint32_t qvx_smbus(QvxHandle h, QvxSmbusCall* call);

/* Optional. What the bus can do, as the kernel's I2C_FUNCS word; 0 for a
 * NULL or unknown handle. */
QVX_EXPORT uint32_t qvx_functions(QvxHandle h);

#ifdef __cplusplus
}
#endif

#endif /* TALBUS_QVXLINK_H */
