"""One session of smbus2 calls on the stand-in kernel bus i2c-121, with the
implementation named first: smbus2 itself or talbus. Prints each call's
outcome as JSON, for a test to compare the two."""
import json
import sys

if sys.argv[1] == "smbus2":
    from smbus2 import SMBus, i2c_msg
else:
    from talbus import SMBus, i2c_msg

results = []


def run(name, call):
    try:
        results.append([name, "ok", call()])
    except OSError as e:
        results.append([name, "errno", e.errno])
    except ValueError as e:
        results.append([name, "ValueError", str(e)])


def rdwr(bus, *msgs):
    bus.i2c_rdwr(*msgs)
    return [list(m) for m in msgs]


with SMBus(121) as bus:
    run("funcs", lambda: int(bus.funcs))
    run("write_quick", lambda: bus.write_quick(0x48))
    run("write_quick absent", lambda: bus.write_quick(0x33))
    run("read_byte", lambda: bus.read_byte(0x48))
    run("write_byte", lambda: bus.write_byte(0x48, 0x20))
    run("read_byte after", lambda: bus.read_byte(0x48))
    run("read_byte absent", lambda: bus.read_byte(0x33))
    run("read_byte_data", lambda: bus.read_byte_data(0x50, 0x05))
    run("write_byte_data", lambda: bus.write_byte_data(0x50, 0x05, 0xAA))
    run("read_byte_data after", lambda: bus.read_byte_data(0x50, 0x05))
    run("read_byte_data absent", lambda: bus.read_byte_data(0x33, 0x05))
    run("read_word_data", lambda: bus.read_word_data(0x48, 0x10))
    run("write_word_data", lambda: bus.write_word_data(0x48, 0x20, 0xBEEF))
    run("read_word_data after", lambda: bus.read_word_data(0x48, 0x20))
    run("process_call", lambda: bus.process_call(0x50, 0x30, 0x1234))
    run("read_block_data", lambda: bus.read_block_data(0x50, 0x40))
    run("write_block_data", lambda: bus.write_block_data(0x50, 0x40, [1, 2, 3]))
    run("read_block_data after", lambda: bus.read_block_data(0x50, 0x40))
    run("write_block_data too long", lambda: bus.write_block_data(0x50, 0, list(range(33))))
    run("block_process_call", lambda: bus.block_process_call(0x50, 0x60, [9, 8]))
    run("read_i2c_block_data", lambda: bus.read_i2c_block_data(0x48, 0x00, 16))
    run("write_i2c_block_data", lambda: bus.write_i2c_block_data(0x48, 0x70, [5, 6, 7]))
    run("read_i2c_block_data after", lambda: bus.read_i2c_block_data(0x48, 0x70, 3))
    run("read_i2c_block_data too long", lambda: bus.read_i2c_block_data(0x48, 0, 33))
    run("read_i2c_block_data absent", lambda: bus.read_i2c_block_data(0x33, 0, 2))
    run("i2c_rdwr", lambda: rdwr(bus, i2c_msg.write(0x50, [0x10]), i2c_msg.read(0x50, 4)))
    run("i2c_rdwr two slaves", lambda: rdwr(bus, i2c_msg.write(0x48, [0x00]),
                                            i2c_msg.read(0x48, 2), i2c_msg.write(0x50, [0x00]),
                                            i2c_msg.read(0x50, 40)))
    run("i2c_rdwr absent", lambda: rdwr(bus, i2c_msg.write(0x33, [0]), i2c_msg.read(0x33, 1)))
    run("held", lambda: bus.read_byte_data(0x4C, 0x02))
    run("held forced", lambda: bus.read_byte_data(0x4C, 0x02, force=True))
    run("held again", lambda: bus.write_byte_data(0x4C, 0x02, 0x11))
    bus.force = True
    run("held forced by the bus", lambda: bus.read_word_data(0x4C, 0x02))
    bus.force = False
    bus.pec = 1
    run("with pec", lambda: [bus.pec, bus.read_byte_data(0x48, 0x01)])
    bus.pec = 0
    run("message", lambda: [repr(i2c_msg.write(0x50, b"ab")), str(i2c_msg.write(0x50, "hi")),
                            list(i2c_msg.write(0x50, [1, 2])), len(i2c_msg.read(0x50, 3)),
                            bytes(i2c_msg.read(0x50, 2)).hex()])

try:
    SMBus("/nonexistent/i2c-5")
    results.append(["missing node", "opened"])
except OSError as e:
    results.append(["missing node", type(e).__name__, e.errno])
try:
    SMBus(1.5)
except TypeError as e:
    results.append(["bad bus", "TypeError", str(e)])
json.dump(results, sys.stdout)
