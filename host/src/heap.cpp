// The host heap: every block the module or a value holds comes from here. Live blocks and bytes are
// counted, an armed failure makes the n-th allocation return null, and freed blocks are kept and handed
// out again: large ones so that repeated calls do not fault in fresh pages, small ones (in power-of-two
// classes) so that the many small arrays of a call cost neither the C library's allocator nor a second
// turn of the lock.
#include "internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Sits in front of every block; keeps the data 16-byte aligned.
struct alignas(16) BlockHeader {
    size_t bytes;     // as asked for
    size_t capacity;  // as allocated
};

constexpr size_t largeBlock = size_t{64} * 1024;
constexpr size_t cacheLimit = size_t{64} * 1024 * 1024;

// Small blocks have the capacity of their class, 16 to 4096 bytes; each class keeps up to smallKept freed
// blocks. Under AddressSanitizer nothing small is kept, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t smallLimit = 0;
#else
constexpr size_t smallLimit = 4096;
#endif
constexpr bool keepSmall = smallLimit > 0;
constexpr size_t smallClasses = 9;
constexpr size_t smallKept = 256;

// The class of a small request (0 for 16 bytes and less), and its capacity.
size_t smallClass(size_t bytes) {
    return static_cast<size_t>(std::countr_zero(std::bit_ceil(std::max(bytes, size_t{16})))) - 4;
}
size_t classCapacity(size_t index) { return size_t{16} << index; }

struct Heap {
    std::mutex lock;
    int64_t liveBlocks = 0;
    int64_t liveBytes = 0;
    int64_t peakBytes = 0;
    int64_t attempts = 0;
    int64_t failAt = 0;  // 0: disarmed
    bool failContinuous = false;
    std::vector<BlockHeader*> cache;
    size_t cachedBytes = 0;
    std::array<std::vector<BlockHeader*>, smallClasses> small;
};

Heap& heap() {
    static Heap* instance = new Heap;  // never destroyed: blocks may be freed during exit
    return *instance;
}

bool failureFires(Heap& h) {
    ++h.attempts;
    if (h.failAt == 0) return false;
    return h.attempts == h.failAt || (h.failContinuous && h.attempts > h.failAt);
}

// A cached block that fits without wasting more than half of it, or null.
BlockHeader* takeCached(Heap& h, size_t bytes) {
    size_t best = h.cache.size();
    for (size_t i = 0; i < h.cache.size(); ++i) {
        const size_t capacity = h.cache[i]->capacity;
        if (capacity >= bytes && capacity / 2 <= bytes &&
            (best == h.cache.size() || capacity < h.cache[best]->capacity))
            best = i;
    }
    if (best == h.cache.size()) return nullptr;
    BlockHeader* block = h.cache[best];
    h.cache[best] = h.cache.back();
    h.cache.pop_back();
    h.cachedBytes -= block->capacity;
    return block;
}

void* handOut(Heap& h, BlockHeader* block, size_t bytes) {
    block->bytes = bytes;
    ++h.liveBlocks;
    h.liveBytes += static_cast<int64_t>(bytes);
    if (h.liveBytes > h.peakBytes) h.peakBytes = h.liveBytes;
    return block + 1;
}

BlockHeader* takeSmall(Heap& h, size_t index) {
    std::vector<BlockHeader*>& kept = h.small[index];
    if (kept.empty()) return nullptr;
    BlockHeader* block = kept.back();
    kept.pop_back();
    return block;
}

void* allocate(size_t bytes, bool zeroed) {
    Heap& h = heap();
    const bool small = keepSmall && bytes <= smallLimit;
    const size_t capacity = small ? classCapacity(smallClass(bytes)) : bytes;
    BlockHeader* block = nullptr;
    {
        std::lock_guard guard(h.lock);
        if (failureFires(h)) return nullptr;
        if (small)
            block = takeSmall(h, smallClass(bytes));
        else if (bytes >= largeBlock)
            block = takeCached(h, bytes);
        if (block != nullptr) {
            if (zeroed) std::memset(block + 1, 0, bytes);
            return handOut(h, block, bytes);
        }
    }
    if (capacity > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* raw =
        zeroed ? std::calloc(1, sizeof(BlockHeader) + capacity) : std::malloc(sizeof(BlockHeader) + capacity);
    if (raw == nullptr) return nullptr;
    block = static_cast<BlockHeader*>(raw);
    block->capacity = capacity;
    std::lock_guard guard(h.lock);
    return handOut(h, block, bytes);
}

}  // namespace

extern "C" {

void* hostMalloc(size_t bytes) { return allocate(bytes, false); }

void* hostCalloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        std::lock_guard guard(heap().lock);
        ++heap().attempts;
        return nullptr;
    }
    return allocate(count * size, true);
}

void hostFree(void* pointer) {
    if (pointer == nullptr) return;
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    Heap& h = heap();
    {
        std::lock_guard guard(h.lock);
        --h.liveBlocks;
        h.liveBytes -= static_cast<int64_t>(block->bytes);
        if (keepSmall && block->capacity <= smallLimit) {
            std::vector<BlockHeader*>& kept = h.small[smallClass(block->capacity)];
            if (kept.size() < smallKept) {
                kept.push_back(block);
                return;
            }
        } else if (block->capacity >= largeBlock && h.cachedBytes + block->capacity <= cacheLimit) {
            h.cache.push_back(block);
            h.cachedBytes += block->capacity;
            return;
        }
    }
    std::free(block);
}

void* allocArrayHeader(size_t bytes) { return hostMalloc(bytes); }

void freeArrayHeader(void* header) { hostFree(header); }

}  // extern "C"

namespace korvan {

HeapStats heapStats() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    return HeapStats{h.liveBlocks, h.liveBytes, h.peakBytes, h.attempts};
}

void resetPeak() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    h.peakBytes = h.liveBytes;
}

void armAllocationFailure(int64_t n, bool continuous) {
    if (n < 1) throw UsageError("armAllocationFailure: n must be at least 1");
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    h.attempts = 0;
    h.failAt = n;
    h.failContinuous = continuous;
}

void disarmAllocationFailure() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    h.attempts = 0;
    h.failAt = 0;
    h.failContinuous = false;
}

int64_t allocationCount() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    return h.attempts;
}

}  // namespace korvan
