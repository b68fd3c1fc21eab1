"""Talbus from Python: I2C adapters and kernel I2C buses with smbus2's interface.

Code written for smbus2 runs unchanged on every Talbus source:

    from talbus import SMBus, i2c_msg          # instead of: from smbus2 import ...
    with SMBus(1) as bus:                       # a kernel bus, as smbus2 opens it
        value = bus.read_byte_data(0x48, 0x00)

    import talbus
    with talbus.open("sim", adapter="SIM00001") as adapter, SMBus(adapter) as bus:
        value = bus.read_word_data(0x48, 0x00)  # the built-in simulated bench

talbus.open() connects to any source the Talbus programs have and returns an
Adapter, which also scans, makes combined transfers, programs memories, reads
registers as talbus-cli does and keeps the transfer log.
"""

import ctypes
import enum
import os

from ._core import Adapter, __version__, open  # noqa: A004 (talbus.open is the API)

__all__ = ["Adapter", "I2cFunc", "Part", "SMBus", "i2c_msg", "open", "__version__",
           "I2C_SMBUS_BLOCK_MAX", "I2C_M_RD"]

# The kernel's numbers (linux/i2c.h), as smbus2 names them.
I2C_SMBUS_WRITE = 0
I2C_SMBUS_READ = 1
I2C_SMBUS_QUICK = 0
I2C_SMBUS_BYTE = 1
I2C_SMBUS_BYTE_DATA = 2
I2C_SMBUS_WORD_DATA = 3
I2C_SMBUS_PROC_CALL = 4
I2C_SMBUS_BLOCK_DATA = 5
I2C_SMBUS_BLOCK_PROC_CALL = 7
I2C_SMBUS_I2C_BLOCK_DATA = 8
I2C_SMBUS_BLOCK_MAX = 32
I2C_M_RD = 0x0001


class I2cFunc(enum.IntFlag):
    """What a bus can do, as the kernel's I2C_FUNCS word has it (SMBus.funcs)."""

    I2C = 0x00000001
    ADDR_10BIT = 0x00000002
    PROTOCOL_MANGLING = 0x00000004
    SMBUS_PEC = 0x00000008
    NOSTART = 0x00000010
    SLAVE = 0x00000020
    SMBUS_BLOCK_PROC_CALL = 0x00008000
    SMBUS_QUICK = 0x00010000
    SMBUS_READ_BYTE = 0x00020000
    SMBUS_WRITE_BYTE = 0x00040000
    SMBUS_READ_BYTE_DATA = 0x00080000
    SMBUS_WRITE_BYTE_DATA = 0x00100000
    SMBUS_READ_WORD_DATA = 0x00200000
    SMBUS_WRITE_WORD_DATA = 0x00400000
    SMBUS_PROC_CALL = 0x00800000
    SMBUS_READ_BLOCK_DATA = 0x01000000
    SMBUS_WRITE_BLOCK_DATA = 0x02000000
    SMBUS_READ_I2C_BLOCK = 0x04000000
    SMBUS_WRITE_I2C_BLOCK = 0x08000000
    SMBUS_HOST_NOTIFY = 0x10000000
    SMBUS_BYTE = 0x00060000
    SMBUS_BYTE_DATA = 0x00180000
    SMBUS_WORD_DATA = 0x00600000
    SMBUS_BLOCK_DATA = 0x03000000
    SMBUS_I2C_BLOCK = 0x0C000000
    SMBUS_EMUL = 0x0EFF0008


def _failure(error, why):
    """The OSError of a failed call: the kernel's errno and words, and why."""
    text = os.strerror(error)
    return OSError(error, text + ": " + why if why else text)


class i2c_msg:  # noqa: N801 (smbus2's name)
    """One message of a combined transfer, as smbus2's i2c_msg: made by
    i2c_msg.read(address, length) or i2c_msg.write(address, data); a read's
    bytes are filled in by SMBus.i2c_rdwr() or Adapter.transfer(). Iterating
    gives the bytes as ints; bytes() and list() give them too."""

    __slots__ = ("addr", "flags", "len", "buf")

    def __init__(self, addr=0, flags=0, len=0, buf=None):  # noqa: A002 (smbus2's field)
        self.addr = addr
        self.flags = flags
        self.len = len
        self.buf = buf if buf is not None else ctypes.create_string_buffer(len)

    @staticmethod
    def read(address, length):
        """A read of `length` bytes from the 7-bit `address`."""
        return i2c_msg(address, I2C_M_RD, length, ctypes.create_string_buffer(length))

    @staticmethod
    def write(address, buf):
        """A write of `buf` (ints, bytes, or a str of byte values) to `address`."""
        data = bytes(map(ord, buf)) if isinstance(buf, str) else bytes(buf)
        return i2c_msg(address, 0, len(data), ctypes.create_string_buffer(data, len(data)))

    def __iter__(self):
        return iter(bytes(self))

    def __len__(self):
        return self.len

    def __bytes__(self):
        return ctypes.string_at(self.buf, self.len)

    def __repr__(self):
        return "i2c_msg(%d,%d,%r)" % (self.addr, self.flags, bytes(self))

    def __str__(self):
        return bytes(self).decode(errors="ignore")


def _transfer(adapter, msgs):
    wanted = []
    for msg in msgs:
        if msg.flags & ~I2C_M_RD:
            raise _failure(95, "message flags 0x%04x: only I2C_M_RD is made" % msg.flags)
        read = bool(msg.flags & I2C_M_RD)
        wanted.append((msg.addr, read, bytes(msg.len) if read else bytes(msg)))
    error, why, got = adapter._transfer(wanted)
    if error:
        raise _failure(error, why)
    for msg, data in zip(msgs, got):
        if msg.flags & I2C_M_RD:
            ctypes.memmove(msg.buf, data, min(len(data), msg.len))


def _adapter_transfer(self, *msgs):
    """i2c_msgs as one combined transfer (repeated starts, one STOP), as
    I2C_RDWR makes it; the reads are filled in. OSError when the bus refuses,
    with the errno a kernel gives (ENXIO for a slave that does not answer)."""
    _transfer(self, msgs)


Adapter.transfer = _adapter_transfer


class Part:
    """A part at a 7-bit address, known by name (docs/chips.md): its registers
    and fields read and set by name, values in their units. Made by
    Adapter.part("lm75", 0x48)."""

    def __init__(self, adapter, part, address):
        self.adapter = adapter
        self.part = part
        self.address = address
        adapter._part_registers(part)  # an unknown part is refused here

    def get(self, name):
        """A register or field by name: its value in its unit (25.5 for
        25.5 °C), the name of a named value, or a register's raw value."""
        value, named, _, _ = self.adapter._part_get(self.part, self.address, name)
        return named if named is not None else value

    def text(self, name):
        """What talbus-cli's get NAME prints: "temperature = 25.5 °C (0x1980)"."""
        return self.adapter._part_get(self.part, self.address, name)[3]

    def unit(self, name):
        """The unit of a field ("°C"), "" for one without."""
        return self.adapter._part_get(self.part, self.address, name)[2]

    def set(self, name, value):
        """Writes a register or field: a number in its unit, a named value, or
        raw bits as a text "0x...". A field narrower than its register is read,
        changed and written back; a value it cannot hold exactly is refused."""
        if isinstance(value, bool):
            value = int(value)
        self.adapter._part_set(self.part, self.address, name,
                               value if isinstance(value, str) else repr(value))

    def regs(self):
        """Every readable register's value, by name."""
        return {name: self.get(name) for name in self.adapter._part_registers(self.part)}


def _adapter_part(self, part, address):
    """The part `part` (a name docs/chips.md describes, in any case) at the
    7-bit `address`, its registers by name: adapter.part("lm75", 0x48)."""
    return Part(self, part, address)


Adapter.part = _adapter_part


class SMBus:
    """smbus2's SMBus on a Talbus source. `bus` is a kernel bus (its number or
    /dev/i2c-N path, opened as smbus2 opens it) or an Adapter of
    talbus.open(). Failures raise OSError with the errno the kernel gives;
    other sources raise ENXIO for an address or byte not acknowledged, EIO for
    other failures, and EOPNOTSUPP for what they cannot do."""

    def __init__(self, bus=None, force=False):
        self.funcs = I2cFunc(0)
        self.adapter = None
        self._owned = False
        if bus is not None:
            self.open(bus)
        self.address = None
        self.force = force
        self._force_last = None
        self._pec = 0

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.close()

    def open(self, bus):
        """Opens a kernel bus (a number or a path) or takes an Adapter."""
        if isinstance(bus, Adapter):
            adapter, owned = bus, False
        else:
            if isinstance(bus, int):
                path = "/dev/i2c-{}".format(bus)
            elif isinstance(bus, str):
                path = bus
            else:
                raise TypeError("Unexpected type(bus)={}".format(type(bus)))
            # As smbus2 opens it: a missing node or one the user may not use
            # fails the same way.
            os.close(os.open(path, os.O_RDWR))
            adapter, owned = open("i2c-dev", bus=path), True
        self.close()
        self.adapter, self._owned = adapter, owned
        self.funcs = I2cFunc(adapter.funcs())

    def close(self):
        """Lets the bus go (an Adapter given to open() stays open)."""
        if self.adapter is not None:
            if self._owned:
                self.adapter.close()
            self.adapter = None
            self._pec = 0

    def _get_pec(self):
        return self._pec

    def enable_pec(self, enable=True):
        """Packet error checking on or off (SMBus 1.1 and later)."""
        if not (self.funcs & I2cFunc.SMBUS_PEC):
            raise IOError("SMBUS_PEC is not a feature")
        self._pec = int(enable)

    pec = property(_get_pec, enable_pec)

    def _set_address(self, address, force=None):
        force = force if force is not None else self.force
        self.address = address
        self._force_last = force

    def _call(self, address, force, read_write, command, size, data=b""):
        if self.adapter is None:
            raise _failure(9, "the bus is not open")
        self._set_address(address, force)
        block = bytes(data)[:34].ljust(34, b"\0")
        error, why, got = self.adapter._smbus(address, read_write, command, size, block,
                                              self._force_last is True, bool(self._pec))
        if error:
            raise _failure(error, why)
        return got

    @staticmethod
    def _block(data):
        if len(data) > I2C_SMBUS_BLOCK_MAX:
            raise ValueError("Data length cannot exceed %d bytes" % I2C_SMBUS_BLOCK_MAX)
        return bytes([len(data)]) + bytes(data)

    def write_quick(self, i2c_addr, force=None):
        """A quick write: the address alone."""
        self._call(i2c_addr, force, I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK)

    def read_byte(self, i2c_addr, force=None):
        """One byte from the device."""
        return self._call(i2c_addr, force, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE)[0]

    def write_byte(self, i2c_addr, value, force=None):
        """One byte to the device."""
        self._call(i2c_addr, force, I2C_SMBUS_WRITE, value, I2C_SMBUS_BYTE)

    def read_byte_data(self, i2c_addr, register, force=None):
        """The byte of a register."""
        return self._call(i2c_addr, force, I2C_SMBUS_READ, register, I2C_SMBUS_BYTE_DATA)[0]

    def write_byte_data(self, i2c_addr, register, value, force=None):
        """A byte to a register."""
        self._call(i2c_addr, force, I2C_SMBUS_WRITE, register, I2C_SMBUS_BYTE_DATA,
                   bytes([value & 0xFF]))

    def read_word_data(self, i2c_addr, register, force=None):
        """The word of a register, its low byte first on the bus."""
        got = self._call(i2c_addr, force, I2C_SMBUS_READ, register, I2C_SMBUS_WORD_DATA)
        return got[0] | got[1] << 8

    def write_word_data(self, i2c_addr, register, value, force=None):
        """A word to a register, its low byte first on the bus."""
        self._call(i2c_addr, force, I2C_SMBUS_WRITE, register, I2C_SMBUS_WORD_DATA,
                   bytes([value & 0xFF, value >> 8 & 0xFF]))

    def process_call(self, i2c_addr, register, value, force=None):
        """An SMBus process call: a word written, a word read back."""
        got = self._call(i2c_addr, force, I2C_SMBUS_WRITE, register, I2C_SMBUS_PROC_CALL,
                         bytes([value & 0xFF, value >> 8 & 0xFF]))
        return got[0] | got[1] << 8

    def read_block_data(self, i2c_addr, register, force=None):
        """An SMBus block read: as many bytes (up to 32) as the device says."""
        got = self._call(i2c_addr, force, I2C_SMBUS_READ, register, I2C_SMBUS_BLOCK_DATA)
        return list(got[1:got[0] + 1])

    def write_block_data(self, i2c_addr, register, data, force=None):
        """An SMBus block write: its length, then up to 32 bytes."""
        block = self._block(data)
        self._call(i2c_addr, force, I2C_SMBUS_WRITE, register, I2C_SMBUS_BLOCK_DATA, block)

    def block_process_call(self, i2c_addr, register, data, force=None):
        """An SMBus block process call: a block written, a block read back."""
        block = self._block(data)
        got = self._call(i2c_addr, force, I2C_SMBUS_WRITE, register, I2C_SMBUS_BLOCK_PROC_CALL,
                         block)
        return list(got[1:got[0] + 1])

    def read_i2c_block_data(self, i2c_addr, register, length, force=None):
        """`length` bytes (up to 32) from a register."""
        if length > I2C_SMBUS_BLOCK_MAX:
            raise ValueError("Desired block length over %d bytes" % I2C_SMBUS_BLOCK_MAX)
        got = self._call(i2c_addr, force, I2C_SMBUS_READ, register, I2C_SMBUS_I2C_BLOCK_DATA,
                         bytes([length]))
        return list(got[1:length + 1])

    def write_i2c_block_data(self, i2c_addr, register, data, force=None):
        """Up to 32 bytes to a register, after its number."""
        block = self._block(data)
        self._call(i2c_addr, force, I2C_SMBUS_WRITE, register, I2C_SMBUS_I2C_BLOCK_DATA, block)

    def i2c_rdwr(self, *i2c_msgs):
        """i2c_msgs as one combined transfer (repeated starts, one STOP)."""
        if self.adapter is None:
            raise _failure(9, "the bus is not open")
        _transfer(self.adapter, i2c_msgs)
