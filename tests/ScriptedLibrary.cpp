/*
 * Implements a table of plain functions that log each call and then answer from the script fields
 * of the live ScriptedLibrary. Plain functions carry no object, so they reach it through the
 * static active pointer, which the constructor sets and the destructor clears. Writes drive the
 * replies: a write can queue entries in replies, and each read takes one from the front.
 */
#include "ScriptedLibrary.h"

#include <algorithm>

ScriptedLibrary* ScriptedLibrary::active = nullptr;

namespace {

// Dereferences active unchecked, so the table may be called only while a ScriptedLibrary is alive.
ScriptedLibrary& Lib() {
    return *ScriptedLibrary::active;
}

// Finds the adapter by comparing addresses; null or an unknown handle gives -1.
int IndexOf(QvxHandle h) {
    for (size_t i = 0; i < Lib().adapters.size(); ++i) {
        if (Lib().Handle(i) == h) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QvxHandle OpenAll() {
    Lib().calls.push_back({"open_all"});
    return Lib().openFails || Lib().adapters.empty() ? nullptr : Lib().Handle(0);
}

uint32_t CloseAll(QvxHandle first) {
    Lib().calls.push_back({"close_all", first});
    return 1;
}

uint32_t Write(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length) {
    ScriptedLibrary& lib = Lib();
    // Counted before this call is logged, so the first write has index 0 and matches failWriteAt =
    // 0.
    const int index = static_cast<int>(lib.Calls("write").size());
    lib.calls.push_back({"write", h, pipe, length, std::vector<uint8_t>(report, report + length)});
    // A failing write is still logged but queues no reply and uses up no entry of answers.
    if (index == lib.failWriteAt) {
        return length - 1;
    }
    // A probe is a 0x03 report whose address byte has its low bit clear. For 0xA0 the answer is
    // probeAnswers[0x50].
    if (lib.answerProbes && length >= 4 && report[0] == 0x03 && (report[2] & 1) == 0) {
        ScriptedLibrary::Reply reply;
        reply.bytes = {0x03, lib.probeAnswers[report[2] >> 1]};
        lib.replies.push_back(reply);
    } else if (!lib.answers.empty()) {
        // One write may bring several replies, so the whole entry joins the queue in order.
        lib.replies.insert(lib.replies.end(), lib.answers.front().begin(),
                           lib.answers.front().end());
        lib.answers.pop_front();
    }
    return length;
}

uint32_t Read(QvxHandle h, uint32_t pipe, uint8_t* buffer, uint32_t length) {
    ScriptedLibrary& lib = Lib();
    lib.calls.push_back({"read", h, pipe, length, {}});
    if (lib.replies.empty()) {
        return 0;
    }
    ScriptedLibrary::Reply reply = lib.replies.front();
    lib.replies.pop_front();
    std::fill(buffer, buffer + length, 0);
    std::copy_n(reply.bytes.begin(), std::min<size_t>(reply.bytes.size(), length), buffer);
    // A scripted result changes only the returned count; the buffer has been filled either way.
    return reply.result < 0 ? length : static_cast<uint32_t>(reply.result);
}

uint32_t DeviceCount() {
    Lib().calls.push_back({"device_count"});
    // reportedCount wins over countZero and the real number of adapters.
    if (Lib().reportedCount) {
        return *Lib().reportedCount;
    }
    return Lib().countZero ? 0 : static_cast<uint32_t>(Lib().adapters.size());
}

QvxHandle DeviceAt(uint32_t n) {
    Lib().calls.push_back({"device_at", nullptr, n});
    const auto& nulls = Lib().nullAt;
    if (std::find(nulls.begin(), nulls.end(), n) != nulls.end()) {
        return nullptr;
    }
    // Positions count from 1, so position 1 is adapters[0], and 0 or anything past the end gives
    // null.
    return n >= 1 && n <= Lib().adapters.size() ? Lib().Handle(n - 1) : nullptr;
}

uint32_t ProductId(QvxHandle h) {
    Lib().calls.push_back({"product_id", h});
    const int i = IndexOf(h);
    return i < 0 ? 0 : Lib().adapters[static_cast<size_t>(i)].productId;
}

uint32_t Serial(QvxHandle h, uint16_t* buffer) {
    Lib().calls.push_back({"serial", h});
    buffer[0] = 0;
    const int i = IndexOf(h);
    if (i < 0) {
        return 0;
    }
    const auto& serial = Lib().adapters[static_cast<size_t>(i)].serial;
    const size_t n = std::min<size_t>(serial.size(), 9);
    std::copy_n(serial.begin(), n, buffer);
    buffer[n] = 0;
    // Writes past the terminator on request, so a test can see whether the caller's buffer leaves
    // room for it.
    std::fill_n(buffer + n + 1, Lib().serialOverrun, 'X');
    return static_cast<uint32_t>(n);
}

uint32_t SetTimeout(QvxHandle h, uint32_t milliseconds) {
    Lib().calls.push_back({"set_timeout", h, milliseconds});
    return 1;
}

uint32_t Revision(QvxHandle h) {
    Lib().calls.push_back({"revision", h});
    const int i = IndexOf(h);
    return i < 0 ? 0 : Lib().adapters[static_cast<size_t>(i)].revision;
}

// Filled by position, so the order must follow the fields of QvxFunctions: Read stands before
// Write.
constexpr QvxFunctions kFunctions = {OpenAll,  CloseAll,  Read,   Write,      DeviceCount,
                                     DeviceAt, ProductId, Serial, SetTimeout, Revision};

// Distinct, never dereferenced handle values.
char handleTargets[64];

}  // namespace

ScriptedLibrary::ScriptedLibrary() {
    active = this;
}

ScriptedLibrary::~ScriptedLibrary() {
    active = nullptr;
}

const QvxFunctions& ScriptedLibrary::Functions() const {
    return kFunctions;
}

QvxHandle ScriptedLibrary::Handle(size_t index) const {
    return &handleTargets[index];
}

std::vector<ScriptedLibrary::Call> ScriptedLibrary::Calls(const std::string& op) const {
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const Call& c) { return c.op == op; });
    return out;
}

std::vector<std::string> ScriptedLibrary::Ops() const {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        out.push_back(c.op);
    }
    return out;
}
