"""A board test in pytest: the parts answer, the temperature is within its
limits, the EEPROM holds the board's identity. It runs on a bench file that
stands in for the board (board.json); on the real board, open the adapter or
bus it sits on instead (talbus.open("i2c-dev", bus=1), talbus.open("usb", ...)).

    python3 -m pytest examples/python/test_board.py --junitxml=report.xml
"""
import os

import pytest

import talbus

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "board.json")


@pytest.fixture(scope="module")
def board():
    with talbus.open("bench", bench=BENCH) as adapter:
        yield adapter


@pytest.fixture(scope="module")
def bus(board):
    with talbus.SMBus(board) as bus:
        yield bus


def test_every_part_answers(board):
    assert set(board.scan()) >= {0x20, 0x48, 0x50}


def celsius(word):
    raw = (word & 0xFF) << 8 | word >> 8  # the sensor's high byte comes first
    return (raw >> 7) * 0.5


@pytest.mark.parametrize("low, high", [(15.0, 35.0)])
def test_temperature_within_limits(bus, low, high):
    assert low <= celsius(bus.read_word_data(0x48, 0x00)) <= high


@pytest.mark.parametrize("offset, expected, what", [
    (0x00, b"TB01", "board name"),
    (0x04, bytes([2, 7]), "hardware revision"),
])
def test_eeprom_holds_the_board_identity(bus, offset, expected, what):
    assert bytes(bus.read_i2c_block_data(0x50, offset, len(expected))) == expected, what


def test_expander_inputs_idle_high(bus):
    assert bus.read_byte(0x20) == 0xFF
