"""A driver for the LM75 temperature sensor, written for smbus2.

On a board it runs with smbus2 on a kernel bus:

    from smbus2 import SMBus
    sensor = LM75(SMBus(1))

Here it runs unchanged on Talbus's simulated bench, whose first adapter has an
LM75 at 0x48 reading 25.5 °C: only the import changes, and the bus is an
adapter of talbus.open(). Give a kernel bus's number to read a real sensor:

    python3 lm75.py        # the simulated bench
    python3 lm75.py 1      # /dev/i2c-1, through Talbus
"""
import sys

import talbus
from talbus import SMBus  # instead of: from smbus2 import SMBus

TEMPERATURE = 0x00
CONFIGURATION = 0x01


class LM75:
    """An LM75 (or LM75A/B) at `address` on an smbus2-style `bus`."""

    def __init__(self, bus, address=0x48):
        self.bus = bus
        self.address = address

    def temperature(self):
        """The temperature in °C, to half a degree."""
        word = self.bus.read_word_data(self.address, TEMPERATURE)
        # SMBus reads a word low byte first; the LM75 sends its high byte first.
        raw = (word & 0xFF) << 8 | word >> 8
        nine_bits = raw >> 7
        if nine_bits & 0x100:
            nine_bits -= 0x200
        return nine_bits * 0.5

    def shut_down(self, off=True):
        """Stops (or restarts) the sensor's conversions."""
        config = self.bus.read_byte_data(self.address, CONFIGURATION)
        self.bus.write_byte_data(self.address, CONFIGURATION, config | 1 if off else config & ~1)


def main():
    if len(sys.argv) > 1:
        bus = SMBus(int(sys.argv[1]))
    else:
        bus = SMBus(talbus.open("sim", adapter="SIM00001"))
    with bus:
        print("%.1f °C" % LM75(bus).temperature())


if __name__ == "__main__":
    main()
