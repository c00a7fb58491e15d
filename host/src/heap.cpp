// The host heap: every block the module or a value holds comes from here. Live blocks and bytes are
// counted, an armed failure makes the n-th allocation return null, and freed blocks are kept and handed
// out again: large ones so that repeated calls do not fault in fresh pages, small ones (in power-of-two
// classes, per thread) so that the many small arrays of a call cost neither the C library's allocator
// nor a lock.
//
// The counts are kept per thread, each written only by its own thread, and summed when they are read;
// a thread that ends leaves its counts to the heap. So a small block costs no atomic operation at all.
// The sums are exact while no other thread is allocating; the peak is the sum of each thread's own peak,
// which is exact while one thread allocates and an upper bound otherwise.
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
    union {
        size_t bytes;       // as asked for, while the block is live
        BlockHeader* next;  // the next kept block of the class, while the block is kept
    };
    size_t capacity;  // as allocated
};

// Freed blocks of largeBlock bytes and more are kept for every thread, up to largeKeptLimit bytes in all.
constexpr size_t largeBlock = size_t{64} * 1024;
constexpr size_t largeKeptLimit = size_t{64} * 1024 * 1024;

// Small blocks have the capacity of their class, 16 to 4096 bytes; each class keeps up to smallKept freed
// blocks per thread. Under AddressSanitizer nothing small is kept, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t smallLimit = 0;
#else
constexpr size_t smallLimit = 4096;
#endif
constexpr bool keepSmall = smallLimit > 0;
constexpr size_t smallClasses = 9;
constexpr size_t smallKept = 256;

// The class of a small request (0 for 16 bytes and less), and its capacity; a small block's capacity is
// a power of two, so its class is its bit position.
size_t smallClass(size_t bytes) { return static_cast<size_t>(std::bit_width(std::max(bytes, size_t{16}) - 1)) - 4; }
size_t classCapacity(size_t index) { return size_t{16} << index; }
size_t capacityClass(size_t capacity) { return static_cast<size_t>(std::countr_zero(capacity)) - 4; }
// Whether a request or a block's capacity is of a small class.
constexpr bool isSmall(size_t bytes) { return keepSmall && bytes <= smallLimit; }

// A small class's kept blocks: a stack threaded through their headers.
struct KeptList {
    BlockHeader* first = nullptr;
    size_t count = 0;
};

[[gnu::always_inline]] inline BlockHeader* pop(KeptList& kept) {
    BlockHeader* block = kept.first;
    if (block == nullptr) return nullptr;
    kept.first = block->next;
    --kept.count;
    return block;
}

[[gnu::always_inline]] inline bool push(KeptList& kept, BlockHeader* block) {
    if (kept.count >= smallKept) return false;
    block->next = kept.first;
    kept.first = block;
    ++kept.count;
    return true;
}

// A counter written by one thread only and read by any: relaxed loads and stores, no read-modify-write.
struct OwnedCount {
    std::atomic<int64_t> value{0};
    int64_t get() const { return value.load(std::memory_order_relaxed); }
    void set(int64_t v) { value.store(v, std::memory_order_relaxed); }
    void add(int64_t d) { set(get() + d); }
};

struct ThreadHeap {
    OwnedCount liveBlocks;
    OwnedCount liveBytes;
    OwnedCount peakBytes;  // since the peak epoch below
    OwnedCount attempts;
    std::atomic<uint64_t> peakEpoch{0};
    std::array<KeptList, smallClasses> small;
};

struct Heap {
    std::mutex lock;
    std::vector<ThreadHeap*> threads;
    // The counts of threads that ended, and of blocks a thread allocated or freed after its own counts
    // were gone (during its exit).
    int64_t retiredBlocks = 0;
    int64_t retiredBytes = 0;
    int64_t retiredAttempts = 0;
    int64_t attemptsBase = 0;  // the sum of attempts at the last arm or disarm
    std::atomic<uint64_t> peakEpoch{1};
    std::atomic<bool> armed{false};
    int64_t armedAttempts = 0;
    int64_t failAt = 0;
    bool failContinuous = false;
    std::vector<BlockHeader*> largeKept;
    size_t largeKeptBytes = 0;
};

// Constant-initialised and never destroyed: blocks may be allocated before the library's constructors
// have run and freed after its destructors.
union HeapStorage {
    Heap heap;
    constexpr HeapStorage() : heap() {}
    ~HeapStorage() {}
};
constinit HeapStorage heapStorage;

Heap& heap() { return heapStorage.heap; }

void retireThreadHeap(ThreadHeap& t) {
    Heap& h = heap();
    {
        std::lock_guard guard(h.lock);
        h.retiredBlocks += t.liveBlocks.get();
        h.retiredBytes += t.liveBytes.get();
        h.retiredAttempts += t.attempts.get();
        std::erase(h.threads, &t);
    }
    for (KeptList& kept : t.small)
        while (BlockHeader* block = pop(kept)) std::free(block);
}

// Initial-exec like the host's other thread state (internal.h): every allocation reads it.
struct ThreadSlot {
    ThreadHeap* heap;
    bool retired;
};
thread_local ThreadSlot threadSlot __attribute__((tls_model("initial-exec"))) = {nullptr, false};

// Registers the thread's heap on first use and retires it when the thread ends.
struct ThreadHeapOwner {
    ThreadHeap* heap = new ThreadHeap;
    ThreadHeapOwner() {
        Heap& h = ::heap();
        std::lock_guard guard(h.lock);
        h.threads.push_back(heap);
    }
    ~ThreadHeapOwner() {
        threadSlot = ThreadSlot{nullptr, true};
        retireThreadHeap(*heap);
        delete heap;
    }
    ThreadHeapOwner(const ThreadHeapOwner&) = delete;
    ThreadHeapOwner& operator=(const ThreadHeapOwner&) = delete;
};

[[gnu::noinline]] ThreadHeap* attachThreadHeap() {
    thread_local ThreadHeapOwner owner;
    threadSlot.heap = owner.heap;
    return owner.heap;
}

// The calling thread's heap; null once the thread has begun to end.
[[gnu::always_inline]] inline ThreadHeap* threadHeap() {
    const ThreadSlot slot = threadSlot;
    if (slot.heap != nullptr || slot.retired) [[likely]]
        return slot.heap;
    return attachThreadHeap();
}

// Starts the thread's peak afresh after a resetPeak.
[[gnu::always_inline]] inline void followPeakEpoch(ThreadHeap& t, uint64_t epoch) {
    if (t.peakEpoch.load(std::memory_order_relaxed) == epoch) return;
    t.peakBytes.set(t.liveBytes.get());
    t.peakEpoch.store(epoch, std::memory_order_relaxed);
}

[[gnu::always_inline]] inline void countLive(ThreadHeap& t, int64_t blocks, int64_t bytes) {
    followPeakEpoch(t, heap().peakEpoch.load(std::memory_order_relaxed));
    t.liveBlocks.add(blocks);
    t.liveBytes.add(bytes);
    if (bytes > 0 && t.liveBytes.get() > t.peakBytes.get()) t.peakBytes.set(t.liveBytes.get());
}

[[gnu::always_inline]] inline void account(ThreadHeap* t, int64_t blocks, int64_t bytes) {
    if (t != nullptr) {
        countLive(*t, blocks, bytes);
        return;
    }
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    h.retiredBlocks += blocks;
    h.retiredBytes += bytes;
}

// Counts one attempt; true when the armed failure makes it fail.
[[gnu::always_inline]] inline bool attemptFails(ThreadHeap* t) {
    Heap& h = heap();
    if (t != nullptr) t->attempts.add(1);
    if (t != nullptr && !h.armed.load(std::memory_order_relaxed)) return false;
    std::lock_guard guard(h.lock);
    if (t == nullptr) ++h.retiredAttempts;
    if (!h.armed.load(std::memory_order_relaxed)) return false;
    ++h.armedAttempts;
    return h.armedAttempts == h.failAt || (h.failContinuous && h.armedAttempts > h.failAt);
}

// Of the kept large blocks, the one of least capacity that holds `bytes` without being more than twice
// its size; null when none does.
BlockHeader* takeLarge(size_t bytes) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    size_t best = h.largeKept.size();
    for (size_t i = 0; i < h.largeKept.size(); ++i) {
        const size_t capacity = h.largeKept[i]->capacity;
        if (capacity >= bytes && capacity / 2 <= bytes &&
            (best == h.largeKept.size() || capacity < h.largeKept[best]->capacity))
            best = i;
    }
    if (best == h.largeKept.size()) return nullptr;
    BlockHeader* block = h.largeKept[best];
    h.largeKept[best] = h.largeKept.back();
    h.largeKept.pop_back();
    h.largeKeptBytes -= block->capacity;
    return block;
}

bool keepLarge(BlockHeader* block) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    if (h.largeKeptBytes + block->capacity > largeKeptLimit) return false;
    h.largeKept.push_back(block);
    h.largeKeptBytes += block->capacity;
    return true;
}

// Where a request is served from and a freed block is kept: the thread's list of the small class (none
// once the thread has begun to end), the heap's large blocks, or nowhere (mid-sized blocks come from and
// go back to the C library). The inline paths call these for small sizes only, so the large branch folds
// away there.
[[gnu::always_inline]] inline BlockHeader* takeKept(ThreadHeap* t, size_t bytes) {
    if (isSmall(bytes)) return t != nullptr ? pop(t->small[smallClass(bytes)]) : nullptr;
    return bytes >= largeBlock ? takeLarge(bytes) : nullptr;
}

[[gnu::always_inline]] inline bool keepFreed(ThreadHeap* t, BlockHeader* block) {
    if (isSmall(block->capacity)) return t != nullptr && push(t->small[capacityClass(block->capacity)], block);
    return block->capacity >= largeBlock && keepLarge(block);
}

[[gnu::always_inline]] inline void* handOut(ThreadHeap* t, BlockHeader* block, size_t bytes, bool zeroed) {
    if (zeroed) std::memset(block + 1, 0, bytes);
    block->bytes = bytes;
    account(t, 1, static_cast<int64_t>(bytes));
    return block + 1;
}

[[gnu::noinline]] void* allocate(size_t bytes, bool zeroed) {
    ThreadHeap* t = threadHeap();
    if (attemptFails(t)) return nullptr;
    BlockHeader* block = takeKept(t, bytes);
    if (block != nullptr) return handOut(t, block, bytes, zeroed);
    const size_t capacity = isSmall(bytes) ? classCapacity(smallClass(bytes)) : bytes;
    if (capacity > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* raw = zeroed ? std::calloc(1, sizeof(BlockHeader) + capacity) : std::malloc(sizeof(BlockHeader) + capacity);
    if (raw == nullptr) return nullptr;
    block = static_cast<BlockHeader*>(raw);
    block->capacity = capacity;
    return handOut(t, block, bytes, false);
}

// Every free but the common case of hostFree.
[[gnu::noinline]] void release(BlockHeader* block) {
    ThreadHeap* t = threadHeap();
    account(t, -1, -static_cast<int64_t>(block->bytes));
    if (!keepFreed(t, block)) std::free(block);
}

int64_t attemptsTotal(const Heap& h) {
    int64_t total = h.retiredAttempts;
    for (const ThreadHeap* t : h.threads) total += t->attempts.get();
    return total;
}

}  // namespace

extern "C" {

// The common case inline: a small block kept by this thread, the failure switch disarmed.
void* hostMalloc(size_t bytes) {
    ThreadHeap* t = threadSlot.heap;
    if (isSmall(bytes) && t != nullptr && !heap().armed.load(std::memory_order_relaxed)) {
        if (BlockHeader* block = takeKept(t, bytes); block != nullptr) [[likely]] {
            t->attempts.add(1);
            return handOut(t, block, bytes, false);
        }
    }
    return allocate(bytes, false);
}

void* hostCalloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        attemptFails(threadHeap());
        return nullptr;
    }
    return allocate(count * size, true);
}

void hostFree(void* pointer) {
    if (pointer == nullptr) return;
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    if (ThreadHeap* t = threadSlot.heap; t != nullptr && isSmall(block->capacity)) {
        const int64_t bytes = static_cast<int64_t>(block->bytes);  // read before the block is kept
        if (keepFreed(t, block)) [[likely]] {
            countLive(*t, -1, -bytes);
            return;
        }
    }
    release(block);
}

void* allocArrayHeader(size_t bytes) { return hostMalloc(bytes); }

void freeArrayHeader(void* header) { hostFree(header); }

}  // extern "C"

namespace korvan {

HeapStats heapStats() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    const uint64_t epoch = h.peakEpoch.load(std::memory_order_relaxed);
    HeapStats stats{h.retiredBlocks, h.retiredBytes, h.retiredBytes, 0};
    for (const ThreadHeap* t : h.threads) {
        stats.liveBlocks += t->liveBlocks.get();
        stats.liveBytes += t->liveBytes.get();
        const bool current = t->peakEpoch.load(std::memory_order_relaxed) == epoch;
        stats.peakBytes += current ? t->peakBytes.get() : t->liveBytes.get();
    }
    stats.allocations = h.armed.load(std::memory_order_relaxed) ? h.armedAttempts : attemptsTotal(h) - h.attemptsBase;
    return stats;
}

void resetPeak() { heap().peakEpoch.fetch_add(1, std::memory_order_relaxed); }

void armAllocationFailure(int64_t n, bool continuous) {
    if (n < 1) throw UsageError("armAllocationFailure: n must be at least 1");
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    h.armedAttempts = 0;
    h.failAt = n;
    h.failContinuous = continuous;
    h.armed.store(true, std::memory_order_relaxed);
}

void disarmAllocationFailure() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    h.armed.store(false, std::memory_order_relaxed);
    h.armedAttempts = 0;
    h.failAt = 0;
    h.failContinuous = false;
    h.attemptsBase = attemptsTotal(h);
}

int64_t allocationCount() { return heapStats().allocations; }

}  // namespace korvan
