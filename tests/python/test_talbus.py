"""The talbus module: smbus2's calls beside smbus2 on the stand-in kernel bus,
the simulated bench, Ctrl+C and threads, as its users meet them."""
import errno
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

import talbus
from talbus import SMBus, i2c_msg

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.environ.get("TALBUS_I2C_STANDIN")


def session(implementation):
    env = dict(os.environ, LD_PRELOAD=STANDIN, I2C_STANDIN_HELD="0x4c")
    out = subprocess.run([sys.executable, os.path.join(HERE, "smbus_session.py"), implementation],
                         env=env, capture_output=True, text=True, timeout=60, check=True).stdout
    return json.loads(out)


@pytest.mark.skipif(not STANDIN, reason="the stand-in kernel bus is not built")
def test_every_smbus_call_gives_what_smbus2_gives_on_the_same_bus():
    pytest.importorskip("smbus2")
    theirs = session("smbus2")
    ours = session("talbus")
    assert [row[0] for row in ours] == [row[0] for row in theirs]
    for mine, peer in zip(ours, theirs):
        assert mine == peer, mine[0]
    # The session reaches every kind of answer: values, each errno, usage errors.
    kinds = {(row[1], row[2]) for row in theirs if row[1] != "ok"}
    assert ("errno", errno.ENXIO) in kinds and ("errno", errno.EBUSY) in kinds
    assert any(kind == "ValueError" for kind, _ in kinds)


@pytest.fixture
def sim():
    with talbus.open("sim", adapter="SIM00001") as adapter:
        yield adapter


def test_simulated_bench_answers_as_a_bus(sim, tmp_path):
    assert sim.scan() == [0x48, 0x50, 0x68]
    with SMBus(sim) as bus:
        assert bus.read_word_data(0x48, 0x00) == 0x8019  # 19 80, low byte first
        bus.write_i2c_block_data(0x50, 0x20, [0xDE, 0xAD])
        assert bus.read_i2c_block_data(0x50, 0x20, 2) == [0xDE, 0xAD]
        with pytest.raises(OSError) as absent:
            bus.read_byte_data(0x33, 0)
        assert absent.value.errno == errno.ENXIO
        with pytest.raises(OSError) as block:
            bus.read_block_data(0x50, 0)
        assert block.value.errno == errno.EOPNOTSUPP and "block" in str(block.value)
        assert not bus.funcs & talbus.I2cFunc.SMBUS_READ_BLOCK_DATA
    # The adapter is still open after its SMBus closed.
    write, read = i2c_msg.write(0x50, [0x20]), i2c_msg.read(0x50, 2)
    sim.transfer(write, read)
    assert list(read) == [0xDE, 0xAD]
    assert sim.get(0x50, "0x20") == "0xde"
    assert ("Write", "c2", "a0 20 ") in sim.log
    sim.save_log(tmp_path / "log.csv")
    assert (tmp_path / "log.csv").read_bytes().startswith(b"Typ,Flag,Data\r\n")
    if shutil.which("tshark"):
        sim.save_log(tmp_path / "bus.pcap")
        shown = subprocess.run(["tshark", "-r", str(tmp_path / "bus.pcap")], capture_output=True,
                               text=True, check=True).stdout
        assert shown.count("\n") >= 127 + 6  # the scan's probes, then the messages


def test_adapters_on_one_bench_take_turns_and_outlive_each_other(tmp_path):
    with talbus.open("sim", adapter="SIM00001") as first:
        with talbus.open("sim", adapter="SIM00001") as second, \
                talbus.open("sim", adapter=1) as other:
            assert SMBus(second).read_word_data(0x48, 0x00) == 0x8019
            assert other.scan() == [0x20, 0x57, 0x68]
        # The others closed: this one's adapter is still open and switched on.
        assert SMBus(first).read_word_data(0x48, 0x00) == 0x8019
        bench = tmp_path / "b.json"
        bench.write_text('{"adapters": [{"product_id": "0x1504", "serial": "B1"}]}')
        with pytest.raises(RuntimeError, match="one bench at a time"):
            talbus.open("bench", bench=bench)


def test_usage_faults_are_value_errors_before_the_bus(sim):
    with pytest.raises(ValueError, match="unknown source"):
        talbus.open("serial")
    with pytest.raises(ValueError, match="adapter="):
        talbus.open("sim")
    with pytest.raises(ValueError):
        sim.read_memory("24C999", 0x50)
    with pytest.raises(ValueError):
        sim.get(0x50, "zz")
    with pytest.raises(ValueError):
        sim.save_log("log.doc")
    assert sim.log == []


@pytest.fixture
def slow(tmp_path):
    """A bench whose adapter answers each report 40 ms late: a 32 KiB memory
    takes more than a second to read."""
    bench = tmp_path / "slow.json"
    bench.write_text(json.dumps({"time_scale": 1, "adapters": [{
        "product_id": "0x1506", "serial": "SLOW1", "revision": "0x2010", "latency_ms": 40,
        "slaves": [{"address": "0x50", "size": 32768, "page": 64}]}]}), encoding="utf-8")
    with talbus.open("bench", bench=bench) as adapter:
        yield adapter


def test_ctrl_c_ends_a_long_read_between_reports(slow):
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        slow.read_memory("24C256", 0x50)
    took = time.monotonic() - started
    timer.join()
    assert took < 0.9
    assert ("I\u00b2C", "", "Memory: read cancelled.") in slow.log
    with SMBus(slow) as bus:  # and it goes on working
        assert bus.read_i2c_block_data(0x50, 0x00, 2) == [0xFF, 0xFF]


def test_a_second_thread_is_refused_while_a_command_runs(slow):
    done = []
    worker = threading.Thread(target=lambda: done.append(len(slow.read_memory("24C256", 0x50))))
    worker.start()
    time.sleep(0.2)
    with pytest.raises(RuntimeError, match="one command at a time"):
        slow.scan()
    worker.join()
    assert done == [32768]


def test_help_and_version():
    assert talbus.__version__.count(".") == 3
    for documented in (talbus.open, talbus.SMBus, talbus.SMBus.read_word_data,
                       talbus.Adapter.read_memory, talbus.Adapter.transfer, talbus.i2c_msg):
        assert documented.__doc__
    stub = os.path.join(os.path.dirname(talbus.__file__), "__init__.pyi")
    assert "def read_i2c_block_data" in open(stub, encoding="utf-8").read()


def test_a_part_by_name_reads_and_sets_values_in_units(tmp_path):
    bench = tmp_path / "sensor.json"
    bench.write_text(json.dumps({"time_scale": 0, "adapters": [{
        "product_id": "0x1506", "serial": "S1", "revision": "0x2010",
        "slaves": [{"address": "0x48", "size": 256, "data": "19 80 00 4b 00 50 00"}]}]}),
        encoding="utf-8")
    with talbus.open("bench", bench=bench) as adapter:
        lm75 = adapter.part("lm75b", 0x48)
        assert lm75.get("temperature") == 25.5 and lm75.unit("temperature") == "\u00b0C"
        assert lm75.text("temperature") == "temperature = 25.5 \u00b0C (0x1980)"
        lm75.set("overtemperature", 80)
        assert lm75.get("overtemperature") == 80
        lm75.set("configuration.os_mode", "interrupt")
        assert lm75.get("os_mode") == "interrupt"
        with pytest.raises(ValueError, match="in \u00b0C"):
            lm75.set("overtemperature", 80.2)
        with pytest.raises(ValueError):
            adapter.part("lm76", 0x48)
        with pytest.raises(OSError) as absent:
            adapter.part("lm75", 0x4F).get("temperature")
        assert absent.value.errno == errno.ENXIO
