#pragma once

#include <optional>
#include <string>
#include <vector>

// Which device list entry an --adapter text names: a list position, a serial
// ("SIM00002"), or on the kernel's buses a bus as i2c-tools names it (7,
// i2c-7, /dev/i2c-7, the kernel's adapter name). Without a text, -1 and no
// error while the list has at most one entry (its own selection stands);
// otherwise -1 with `error` saying why, the entries listed as --adapter
// takes them.
struct AdapterChoice {
    int index = -1;
    std::string error;
};
// The speed list position that TEXT names: an entry ("400 kBit/s"), a short
// form (10k, 50k, 100k, 400k, 1M, with or without Hz or a blank, any case) or
// plain hertz (400000).
std::optional<int> SpeedPosition(const std::string& text);

AdapterChoice ChooseAdapter(const std::vector<std::string>& entries,
                            const std::optional<std::string>& given, bool kernelBuses);
