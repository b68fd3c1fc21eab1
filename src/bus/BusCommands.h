#pragma once

#include <cstdint>

class BusForm;
class I2CAdapter;

// The Send, Read and scan commands of the form, over its adapter.
class BusCommands {
public:
    BusCommands(I2CAdapter& adapter, BusForm& form) : adapter(adapter), form(form) {}

    void OnBnClickedSend();
    void OnBnClickedRead();
    void OnBnClickedSearch();
    void OnCbnSelchangeSlave();

    // The 8-bit address of the selected slave entry; only while one is selected.
    uint8_t GetSelectedSlaveAddress() const;

private:
    I2CAdapter& adapter;
    BusForm& form;
};

// The largest byte count that one read can take on an adapter with this report
// size: what 32 replies carry.
int32_t MaxReadCount(int32_t reportSize);
