#include "connection/AdapterChoice.h"

#include <strings.h>

#include <cctype>
#include <cstdint>

#include "device/Products.h"
#include "text/ShownText.h"

namespace {

// The serial in a device list entry: "QVX-H - SIM00002 (Rev.: 2010)" holds
// SIM00002, a kernel bus's "i2c-7 (CP2112 SMBus Bridge)" its device name.
std::string EntrySerial(const std::string& entry) {
    const size_t dash = entry.find(" - ");
    const size_t start = dash == std::string::npos ? 0 : dash + 3;
    const size_t end = entry.find(" (", start);
    return entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The kernel's name for a bus's adapter: what its entry holds in parentheses.
std::string EntryAdapterName(const std::string& entry) {
    const size_t open = entry.find(" (");
    if (open == std::string::npos || entry.back() != ')') {
        return {};
    }
    return entry.substr(open + 2, entry.size() - open - 3);
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 6 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// Each entry after what --adapter takes for it: its position, or on the
// kernel's buses its bus (a number there is a bus, never a position).
std::string ListedEntries(const std::vector<std::string>& entries, bool kernelBuses) {
    std::string list;
    for (size_t i = 0; i < entries.size(); ++i) {
        list += "\n  " + (kernelBuses ? EntrySerial(entries[i]) : std::to_string(i)) + ": " +
                entries[i];
    }
    return list;
}

// The entry that the text names, -1 for none. A number is a list position,
// but on the kernel's buses the bus of that number, as i2c-tools counts them.
int FindEntry(const std::vector<std::string>& entries, const std::string& given, bool kernelBuses) {
    const int count = static_cast<int>(entries.size());
    if (AllDigits(given) && !kernelBuses) {
        const int position = std::stoi(given);
        return position < count ? position : -1;
    }
    std::string serial = AllDigits(given) ? "i2c-" + std::to_string(std::stoi(given)) : given;
    if (kernelBuses && serial.rfind("/dev/", 0) == 0) {
        serial.erase(0, 5);
    }
    for (int i = 0; i < count; ++i) {
        if (strcasecmp(EntrySerial(entries[static_cast<size_t>(i)]).c_str(), serial.c_str()) == 0) {
            return i;
        }
    }
    for (int i = 0; i < count && kernelBuses && !AllDigits(given); ++i) {
        const std::string name = EntryAdapterName(entries[static_cast<size_t>(i)]);
        if (!name.empty() && strcasecmp(name.c_str(), given.c_str()) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

AdapterChoice ChooseAdapter(const std::vector<std::string>& entries,
                            const std::optional<std::string>& given, bool kernelBuses) {
    AdapterChoice choice;
    if (given) {
        choice.index = FindEntry(entries, *given, kernelBuses);
        if (choice.index < 0) {
            choice.error = "--adapter " + ShownText(*given) +
                           (entries.empty() ? ": the device list is empty"
                                            : ": the device list has no such adapter:" +
                                                  ListedEntries(entries, kernelBuses));
        }
    } else if (entries.size() > 1) {
        choice.error = "the device list has " + std::to_string(entries.size()) +
                       " entries; choose one with " +
                       (kernelBuses ? "--adapter BUS" : "--adapter N") + ":" +
                       ListedEntries(entries, kernelBuses);
    } else {
        choice.index = 0;
    }
    return choice;
}

std::optional<int> SpeedPosition(const std::string& text) {
    for (int i = 0; i < kSpeedEntryCount; ++i) {
        if (strcasecmp(text.c_str(), kSpeedEntries[i].text) == 0) {
            return i;
        }
    }
    // The usual short forms: digits, a k or M, "Hz", blanks anywhere between.
    std::string folded;
    for (char c : text) {
        if (c != ' ') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    if (folded.size() > 2 && folded.compare(folded.size() - 2, 2, "hz") == 0) {
        folded.resize(folded.size() - 2);
    }
    uint64_t multiplier = 1;
    if (!folded.empty() && (folded.back() == 'k' || folded.back() == 'm')) {
        multiplier = folded.back() == 'k' ? 1000 : 1000000;
        folded.pop_back();
    }
    if (folded.empty() || folded.size() > 9 ||
        folded.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const uint64_t hertz = std::stoull(folded) * multiplier;
    for (int i = 0; i < kSpeedEntryCount; ++i) {
        if (kSpeedEntries[i].hertz == hertz) {
            return i;
        }
    }
    return std::nullopt;
}
