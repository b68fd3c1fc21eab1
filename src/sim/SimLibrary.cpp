/*
 * Implements the function table of a simulated adapter library on top of in-process Adapter
 * objects. Install builds one adapter for each config in the bench and leaves the library closed.
 * OpenAll then opens them and hands out the first one's address as a handle, after which
 * DeviceCount and DeviceAt give results. Calls that take a handle look it up among the installed
 * adapters before using it, and the ones on an adapter's data also need that adapter to be open.
 * All of this shares the one State that Current returns.
 */
#include "sim/SimLibrary.h"

#include <memory>
#include <vector>

#include "sim/SimFirmware.h"
#include "text/ShownText.h"

namespace sim {

namespace {

struct State {
    // A handle is the address of one of these objects. Each has its own allocation, so the address
    // stays the same when the vector grows.
    std::vector<std::unique_ptr<Adapter>> adapters;
    bool opened = false;
};

State& Current() {
    static State state;
    return state;
}

// Handles are the adapters' addresses, but a handle is only ever used after it
// has been found among the adapters of the installed bench.
Adapter* Find(QvxHandle handle) {
    return FindHandle(Current().adapters, handle);
}

// The lookup behind the per-adapter operations: an unknown handle and a closed adapter both give
// null, so callers have one failure case to answer.
Adapter* FindOpen(QvxHandle handle) {
    Adapter* adapter = Find(handle);
    return adapter != nullptr && adapter->IsOpen() ? adapter : nullptr;
}

}  // namespace

void Install(const Bench& bench) {
    State& state = Current();
    state.adapters.clear();
    state.opened = false;
    for (const AdapterConfig& config : bench.adapters) {
        state.adapters.push_back(std::make_unique<Adapter>(config, bench.timeScale));
    }
}

static QvxHandle OpenAll() {
    State& state = Current();
    if (state.adapters.empty()) {
        return nullptr;
    }
    for (auto& adapter : state.adapters) {
        adapter->Open();
    }
    state.opened = true;
    return state.adapters.front().get();
}

// Only the handle OpenAll returned, the first adapter's, closes the library. Another adapter's
// handle, or a second call after closing, gets 0 and changes nothing.
static uint32_t CloseAll(QvxHandle first) {
    State& state = Current();
    if (!state.opened || state.adapters.empty() || first != state.adapters.front().get()) {
        return 0;
    }
    for (auto& adapter : state.adapters) {
        adapter->Close();
    }
    state.opened = false;
    return 1;
}

static uint32_t DeviceCount() {
    const State& state = Current();
    return state.opened ? static_cast<uint32_t>(state.adapters.size()) : 0;
}

static QvxHandle DeviceAt(uint32_t n) {
    State& state = Current();
    // Positions count from 1: with two adapters, 1 and 2 are valid and 0 and 3 give null.
    if (!state.opened || n < 1 || n > state.adapters.size()) {
        return nullptr;
    }
    return state.adapters[n - 1].get();
}

static uint32_t ProductId(QvxHandle h) {
    Adapter* adapter = FindOpen(h);
    return adapter != nullptr ? adapter->Config().productId : 0;
}

// The configured serial is UTF-8 and is converted to UTF-16 units; CopySerial supplies the return
// value in both cases.
static uint32_t Serial(QvxHandle h, uint16_t* buffer) {
    const Adapter* adapter = FindOpen(h);
    return CopySerial(adapter != nullptr ? Utf8ToUtf16(adapter->Config().serial) : std::u16string(),
                      buffer);
}

static uint32_t SetTimeout(QvxHandle h, uint32_t milliseconds) {
    Adapter* adapter = FindOpen(h);
    if (adapter == nullptr) {
        return 0;
    }
    adapter->SetTimeout(milliseconds);
    return 1;
}

static uint32_t Revision(QvxHandle h) {
    Adapter* adapter = FindOpen(h);
    return adapter != nullptr ? adapter->Config().revision : 0;
}

// Uses Find and not FindOpen, so an adapter can still be inspected after CloseAll.
const Adapter* AdapterOf(QvxHandle handle) {
    return Find(handle);
}

const Adapter* AdapterAt(size_t index) {
    const State& state = Current();
    return index < state.adapters.size() ? state.adapters[index].get() : nullptr;
}

const QvxFunctions& Functions() {
    // The initializers are positional: their order has to follow the fields of QvxFunctions.
    static constexpr QvxFunctions kFunctions = {OpenAll,
                                                CloseAll,
                                                ReadThrough<FindOpen>,
                                                WriteThrough<FindOpen>,
                                                DeviceCount,
                                                DeviceAt,
                                                ProductId,
                                                Serial,
                                                SetTimeout,
                                                Revision,
                                                WriteNoStopThrough<FindOpen>,
                                                TransferThrough<FindOpen>};
    return kFunctions;
}

}  // namespace sim
