#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "device/qvxlink.h"

// The ten operations of a device library and its optional ones as one table, however they were
// bound: resolved from a loaded library, or a library linked in (the simulated
// bench, the kernel's buses, a test fake) giving its own.
struct QvxFunctions {
    QvxHandle (*openAll)();
    uint32_t (*closeAll)(QvxHandle first);
    uint32_t (*read)(QvxHandle h, uint32_t pipe, uint8_t* buffer, uint32_t length);
    uint32_t (*write)(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length);
    uint32_t (*deviceCount)();
    QvxHandle (*deviceAt)(uint32_t n);
    uint32_t (*productId)(QvxHandle h);
    uint32_t (*serial)(QvxHandle h, uint16_t* buffer);
    uint32_t (*setTimeout)(QvxHandle h, uint32_t milliseconds);
    uint32_t (*revision)(QvxHandle h);
    // The optional ones: null when the library lacks them.
    uint32_t (*writeNoStop)(QvxHandle h, uint32_t pipe, const uint8_t* report,
                            uint32_t length) = nullptr;
    uint32_t (*transfer)(QvxHandle h, QvxMessage* messages, uint32_t count,
                         QvxTransferStatus* status) = nullptr;
    uint32_t (*smbus)(QvxHandle h, QvxSmbusCall* call) = nullptr;
    uint32_t (*functions)(QvxHandle h) = nullptr;
};

// The object a handle stands for among a linked-in library's own (held by
// unique_ptr), or null: a handle is only ever used once found there.
template <typename Owned>
auto FindHandle(const Owned& owned, QvxHandle handle) -> decltype(owned.front().get()) {
    for (const auto& object : owned) {
        if (handle != nullptr && object.get() == handle) {
            return object.get();
        }
    }
    return nullptr;
}

// qvx_serial's answer from a linked-in library's own text (bytes or UTF-16
// units): at most QVX_SERIAL_UNITS - 1 units, then a NUL; the units written.
template <typename Text>
uint32_t CopySerial(const Text& serial, uint16_t* buffer) {
    if (buffer == nullptr) {
        return 0;
    }
    using Unit = std::make_unsigned_t<typename Text::value_type>;
    const size_t n = std::min<size_t>(serial.size(), QVX_SERIAL_UNITS - 1);
    for (size_t i = 0; i < n; ++i) {
        buffer[i] = static_cast<uint16_t>(static_cast<Unit>(serial[i]));
    }
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

// A linked-in library's pipe operations when its handles find an object that
// reads and writes reports itself: 0 for a handle that finds none.
template <auto Find>
uint32_t ReadThrough(QvxHandle h, uint32_t pipe, uint8_t* buffer, uint32_t length) {
    auto* target = Find(h);
    return target != nullptr ? target->Read(pipe, buffer, length) : 0;
}
template <auto Find>
uint32_t WriteThrough(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length) {
    auto* target = Find(h);
    return target != nullptr ? target->Write(pipe, report, length) : 0;
}
template <auto Find>
uint32_t TransferThrough(QvxHandle h, QvxMessage* messages, uint32_t count,
                         QvxTransferStatus* status) {
    auto* target = Find(h);
    if (target == nullptr) {
        if (status != nullptr) {
            *status = QvxTransferStatus{0, 0, 0xFF, 0, 0};
        }
        return 0;
    }
    return target->Transfer(messages, count, status);
}
template <auto Find>
uint32_t WriteNoStopThrough(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length) {
    auto* target = Find(h);
    return target != nullptr ? target->Write(pipe, report, length, true) : 0;
}

// What a loadable library built from a linked-in one exports under the ABI's
// names (QvxExports.cpp): each such module defines it.
const QvxFunctions& ExportedFunctions();
