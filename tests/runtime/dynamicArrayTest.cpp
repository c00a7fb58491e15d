// Growth rule, borrowed blocks, record arrays with nested arrays, literal comparison, and the
// freeing of registered arrays when an error unwinds a call.
#include <cstring>

#include "codegen/fisRecord.h"
#include "runtime/checks.h"
#include "runtime/sites.h"
#include "support/testSupport.h"

using testing_support::expectRaise;
using testing_support::HeapBalanced;

namespace {

// Drives module arrays through initialising, resizing, borrowing and freeing, and watches their
// capacity, data pointer, ownership flag and the heap counters. A registered array needs a scope
// opened with heapRefEnter before initArray, and on the normal path it is freed before
// heapRefLeave. Tests of raised errors stop short of those last two steps and rely on unwinding to
// release what was registered. Counter checks compare against a value read shortly before, so
// earlier allocations do not matter.
class DynamicArrayTest : public HeapBalanced {};

// Runs body with a registered empty 2-D array of T, freed afterwards.
template <typename T>
void withArray(const std::function<void(const StackFrame*, DynamicArray<T>*)>& body) {
    korvan::runInContext([&](const StackFrame* f) {
        heapRefEnter(f);
        DynamicArray<T>* a = nullptr;
        // The final true registers the array in the scope opened above, so a body that raises does
        // not have to free it. Arrays created with false need no scope.
        initArray(f, &a, 2, nullptr, true);
        body(f, a);
        freeArray(f, &a);
        heapRefLeave(f);
    });
}

TEST_F(DynamicArrayTest, CapacityStartsAt16AndDoubles) {
    const struct {
        int32_t from;
        int32_t need;
        int32_t capacity;
    } cases[] = {{0, 1, 16}, {0, 16, 16}, {0, 17, 32}, {0, 100, 128}, {20, 21, 40}, {16, 16, 16}, {32, 17, 32}};
    // Doubling starts at the present capacity, or at 16 for an empty array, and stops once the
    // need fits: 100 goes through 16, 32 and 64 to 128, while 20 goes to 40. A need that already
    // fits changes nothing.
    for (const auto& c : cases) {
        withArray<float>([&](const StackFrame* f, DynamicArray<float>* a) {
            // For a start of 20 the real block has 32 elements; writing 20 into allocatedSize
            // afterwards only understates it, so the copy made on growth stays within the block.
            if (c.from > 0) {
                resize2D(f, a, 1, c.from, nullptr);
                resize2D(f, a, 1, c.from > 16 ? c.from : 16, nullptr);
                // A capacity that is not a power of two (20) comes only from a borrowed block.
                a->allocatedSize = c.from;
            }
            resize2D(f, a, 1, c.need, nullptr);
            // Only the step from 32 to 17 takes the first branch, where the capacity must stay at
            // 32. Equal sizes such as 16 and 16 are compared with the table.
            EXPECT_EQ(a->allocatedSize, c.from > c.need ? c.from : c.capacity) << c.from << " -> " << c.need;
        });
    }
}

TEST_F(DynamicArrayTest, NoAllocationWhenNothingIsNeeded) {
    withArray<float>([](const StackFrame* f, DynamicArray<float>* a) {
        // Read after withArray has already allocated the header, so the difference counts element
        // blocks alone.
        const int64_t before = korvan::heapStats().allocations;
        resize2D(f, a, 0, 0, nullptr);
        EXPECT_EQ(a->data, nullptr);
        resize2D(f, a, 4, 4, nullptr);
        // Remembered so that the later resizes can be shown to reuse this very block, not just one
        // of equal capacity.
        float* block = a->data;
        const int64_t afterGrowth = korvan::heapStats().allocations;
        EXPECT_EQ(afterGrowth, before + 1);
        resize2D(f, a, 2, 8, nullptr);  // exactly the capacity
        resize2D(f, a, 1, 3, nullptr);  // never shrinks
        EXPECT_EQ(korvan::heapStats().allocations, afterGrowth);
        EXPECT_EQ(a->data, block);
        EXPECT_EQ(a->allocatedSize, 16);
    });
}

TEST_F(DynamicArrayTest, CapacityAboveHalfTheRangeClampsToInt32Max) {
    // Uses bool, one byte per element on the usual platforms, because the block holds 2^31 - 1
    // elements and a float array would need four times the memory. The request is 2^30 + 1, so one
    // more doubling would reach 2^31, which int32 cannot hold.
    withArray<bool>([](const StackFrame* f, DynamicArray<bool>* a) {
        resize2D(f, a, 1, 1073741825, nullptr);  // 16 doubles to 2^30, which then clamps
        EXPECT_EQ(a->allocatedSize, 2147483647);
    });
}

TEST_F(DynamicArrayTest, OverflowingExtentProductRaises) {
    expectRaise("QUORX:runTime:SizeOverflow", [](const StackFrame* f) {
        heapRefEnter(f);
        DynamicArray<float>* a = nullptr;
        initArray(f, &a, 2, nullptr, true);
        // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would look like a request for
        // nothing. No freeArray follows, because this line raises and the registration has to
        // release the header.
        resize2D(f, a, 65536, 65536, nullptr);
    });
}

TEST_F(DynamicArrayTest, GrowingABorrowedBlockCopiesAndLeavesItAlone) {
    float borrowed[3] = {1.5f, -2.0f, 3.25f};
    withArray<float>([&](const StackFrame* f, DynamicArray<float>* a) {
        // The extents are written by hand before borrowing, as the call below passes no element
        // count of its own.
        a->size[0] = 1;
        a->size[1] = 3;
        borrowElements(a, borrowed);
        EXPECT_EQ(a->allocatedSize, 3);
        EXPECT_FALSE(a->canFreeData);
        const int64_t before = korvan::heapStats().allocations;
        // Three rows of one column are still three elements, which the borrowed block can hold, so
        // only the extents change.
        resize2D(f, a, 3, 1, nullptr);
        EXPECT_EQ(a->data, borrowed);
        EXPECT_EQ(korvan::heapStats().allocations, before);
        // Five elements exceed the borrowed three. The array must move to a block of its own, at
        // the starting capacity of 16, and from then on it owns its data, as canFreeData shows.
        resize2D(f, a, 1, 5, nullptr);
        EXPECT_NE(a->data, borrowed);
        EXPECT_TRUE(a->canFreeData);
        EXPECT_EQ(a->allocatedSize, 16);
        EXPECT_TRUE(testing_support::sameBits({1.5f, -2.0f, 3.25f}, {a->data[0], a->data[1], a->data[2]}));
    });
    // Checked once more after the array has been freed, which must not have touched the caller's
    // storage either.
    EXPECT_TRUE(testing_support::sameBits({1.5f, -2.0f, 3.25f}, {borrowed[0], borrowed[1], borrowed[2]}));
}

TEST_F(DynamicArrayTest, FreeingNullAndEmptyArrays) {
    // No scope is opened because the array is created unregistered. freeArray sets the caller's
    // pointer to null, which is what makes the second call on the same variable harmless.
    korvan::runInContext([](const StackFrame* f) {
        DynamicArray<float>* none = nullptr;
        freeArray(f, &none);
        EXPECT_EQ(none, nullptr);
        const korvan::HeapStats before = korvan::heapStats();
        DynamicArray<float>* empty = nullptr;
        initArray(f, &empty, 2, nullptr, false);
        EXPECT_EQ(korvan::heapStats().liveBlocks, before.liveBlocks + 1);  // the header, its extents within
        freeArray(f, &empty);
        EXPECT_EQ(empty, nullptr);
        freeArray(f, &empty);
    });
}

TEST_F(DynamicArrayTest, RecordArraysShrinkAndGrowWithTheirNestedArrays) {
    withArray<VarMFRecord>([](const StackFrame* f, DynamicArray<VarMFRecord>* vars) {
        resize2D(f, vars, 1, 3, nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            // An ASSERT returns from the enclosing function only, here the lambda, so withArray
            // still frees the array and leaves its scope.
            ASSERT_NE(vars->data[i].mf, nullptr);
            resize2D(f, vars->data[i].mf, 1, 2, nullptr);  // nested MFRecords with their own arrays
        }
        // Taken once the nested arrays have grown, so the later difference shows just what the
        // shrink released.
        const int64_t live = korvan::heapStats().liveBlocks;
        resize2D(f, vars, 1, 1, nullptr);
        EXPECT_EQ(vars->allocatedSize, 16);
        EXPECT_EQ(vars->data[1].mf, nullptr);
        EXPECT_EQ(vars->data[2].mf, nullptr);
        // Each dropped variable held an mf array (header with its extents, block) of two records, each with
        // two empty arrays (their headers in one block).
        EXPECT_EQ(korvan::heapStats().liveBlocks, live - 2 * (2 + 2));
        // Two records fit the retained capacity of 16, so no new element block is needed, yet
        // record 1 lost its nested array in the shrink and must receive a fresh, empty one.
        resize2D(f, vars, 1, 2, nullptr);
        ASSERT_NE(vars->data[1].mf, nullptr);
        EXPECT_EQ(vars->data[1].mf->size[1], 0);
    });
}

TEST_F(DynamicArrayTest, FreeingABorrowedArrayFreesItsHeaderOnly) {
    uint8_t borrowed[4] = {'p', 'r', 'o', 'd'};
    // Written out instead of using withArray, because the block count has to be read on either
    // side of freeArray.
    korvan::runInContext([&](const StackFrame* f) {
        heapRefEnter(f);
        DynamicArray<uint8_t>* a = nullptr;
        initArray(f, &a, 2, nullptr, true);
        a->size[0] = 1;
        a->size[1] = 4;
        borrowElements(a, borrowed);
        EXPECT_TRUE(equalsLiteral(a, "prod", 4));
        const int64_t live = korvan::heapStats().liveBlocks;
        freeArray(f, &a);
        EXPECT_EQ(a, nullptr);
        // One block fewer is the header alone; the four bytes remain the caller's.
        EXPECT_EQ(korvan::heapStats().liveBlocks, live - 1);
        heapRefLeave(f);
    });
    EXPECT_TRUE(std::memcmp(borrowed, "prod", 4) == 0);
}

TEST_F(DynamicArrayTest, EqualsLiteralIsExact) {
    const struct {
        const char* row;
        bool expected;
    } cases[] = {{"prod", true}, {"Prod", false}, {"prod ", false}, {"pro", false}, {"", false}};
    // The near misses differ in case, by one extra character and by one missing character. The
    // empty row has no element block at all, so its length must decide before any element is read.
    for (const auto& c : cases) {
        withArray<uint8_t>([&](const StackFrame* f, DynamicArray<uint8_t>* row) {
            const auto n = static_cast<int32_t>(std::strlen(c.row));
            resize2D(f, row, 1, n, nullptr);
            for (int32_t i = 0; i < n; ++i) row->data[i] = static_cast<uint8_t>(c.row[i]);
            EXPECT_EQ(equalsLiteral(row, "prod", 4), c.expected) << '"' << c.row << '"';
        });
    }
    withArray<char>([](const StackFrame* f, DynamicArray<char>* row) {
        // The column count 3 matches the literal's length and the first three elements spell
        // "min", which is enough for equality.
        resize2D(f, row, 2, 3, nullptr);  // the row count is not looked at
        std::memcpy(row->data, "minmin", 6);
        EXPECT_TRUE(equalsLiteral(row, "min", 3));
    });
}

// A deep call that registers arrays in nested scopes and then fails a check.
void failDeepInside(const StackFrame* root, FisRecord* fis) {
    // Neither this scope nor the inner one is left, since the last line raises. Everything
    // initialised in between, nested record arrays included, must be released by the unwinding.
    heapRefEnter(root);
    initFisRecord(root, fis, nullptr);
    resize2D(root, fis->outputMF, 1, 2, nullptr);
    resize2D(root, fis->outputMF->data[0].mf, 1, 3, nullptr);
    // This site is what makes outerFunction appear as the caller in the error's stack; the root
    // frame adds no entry of its own.
    const StackFrame inner = childFrame(root, KORVAN_STACK_AT("outerFunction", "tests/outer"));
    heapRefEnter(&inner);
    DynamicArray<float>* values = nullptr;
    DynamicArray<bool>* mask = nullptr;
    initArray(&inner, &values, 2, nullptr, true);
    initArray(&inner, &mask, 2, nullptr, true);
    resize2D(&inner, values, 10, 10, nullptr);
    resize2D(&inner, mask, 1, 7, nullptr);
    // The mask has 7 columns, so index 8 is one too far and the record carries 8, 1 and 7.
    checkIndex(8, mask->size[1], KORVAN_BOUNDS_AT("innerFunction", "tests/inner"), &inner);
}

TEST_F(DynamicArrayTest, ErrorInNestedScopesFreesEverythingRegistered) {
    FisRecord fis{};
    const korvan::ErrorRecord e =
        expectRaise("QUORX:runTime:IndexOutOfBounds", [&](const StackFrame* root) { failDeepInside(root, &fis); });
    EXPECT_EQ(e.arguments, (std::vector<korvan::Argument>{8, 1, 7}));
    ASSERT_EQ(e.stack.size(), 2u);
    EXPECT_EQ(e.stack[0].function, "innerFunction");
    EXPECT_EQ(e.stack[0].file, "tests/inner");
    EXPECT_EQ(e.stack[1].function, "outerFunction");
    EXPECT_FALSE(e.message.empty());
}

TEST_F(DynamicArrayTest, EveryAllocationSiteRaisesOutOfMemoryWithoutLeak) {
    // Each round makes a later allocation fail, starting with the first. The loop ends at the
    // first round that completes, so the number of allocations need not be known beforehand.
    for (int64_t n = 1;; ++n) {
        korvan::armAllocationFailure(n, false);
        bool failed = false;
        try {
            korvan::runInContext([](const StackFrame* f) {
                heapRefEnter(f);
                FisRecord fis{};
                initFisRecord(f, &fis, nullptr);
                resize2D(f, fis.outputMF, 1, 2, nullptr);
                resize2D(f, fis.outputMF->data[1].mf, 1, 1, nullptr);
                resize2D(f, fis.consequent, 3, 2, nullptr);
                freeFisRecord(f, &fis);
                heapRefLeave(f);
            });
        } catch (const korvan::HostError& e) {
            EXPECT_EQ(e.record().identifier, "QUORX:runTime:OutOfMemory") << "allocation " << n;
            failed = true;
        }
        // Disarmed after every round, including the one that succeeds, where the planned failure
        // was never reached and would otherwise strike later code.
        korvan::disarmAllocationFailure();
        if (!failed) {
            // The record's one block of headers, then every element block and nested block of headers, failed
            // in turn.
            EXPECT_GT(n, 7);
            break;
        }
    }
}

}  // namespace
