#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

// An append-only sequence kept in fixed-size chunks: growing never copies what
// is stored, and at most one chunk stands partly unused.
template <typename T, size_t kChunk>
class ChunkedStore {
public:
    void push_back(const T& value) {
        if (count == chunks.size() * kChunk) {
            // Not zeroed: every slot is written before it is read, and a
            // chunk's pages are touched only as rows arrive.
            chunks.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
        }
        chunks[count / kChunk][count % kChunk] = value;
        ++count;
    }
    const T& operator[](size_t i) const { return chunks[i / kChunk][i % kChunk]; }
    size_t size() const { return count; }
    // Keeps the first chunk: a store cleared after every row (talbus-cli's
    // log) allocates nothing more.
    void clear() {
        chunks.resize(std::min<size_t>(chunks.size(), 1));
        count = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks;
    size_t count = 0;
};
