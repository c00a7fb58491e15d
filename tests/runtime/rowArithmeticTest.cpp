// Row arithmetic in place, with NaN, masks and empty rows.
#include <cmath>

#include "runtime/rowArithmetic.h"
#include "support/testSupport.h"

using testing_support::sameBits;

namespace {

// Runs one row operation at a time on module arrays and compares the first operand, which receives
// the result, with an expected row. A case supplies plain vectors; apply copies them into three
// arrays of equal length, calls the operation and copies the elements out before freeing.
// Comparison goes through sameBits, since == would never match NaN and would treat -0 as +0.
struct Rows {
    std::vector<float> a;
    std::vector<float> b;
    std::vector<bool> mask;
};

// Builds the rows as module arrays, applies op, returns the first operand's elements.
std::vector<float> apply(
    const Rows& rows, const std::function<void(DynamicArray<float>*, DynamicArray<float>*, DynamicArray<bool>*)>& op) {
    std::vector<float> result;
    korvan::runInContext([&](const StackFrame* f) {
        heapRefEnter(f);
        DynamicArray<float>* a = nullptr;
        DynamicArray<float>* b = nullptr;
        DynamicArray<bool>* m = nullptr;
        initArray(f, &a, 2, nullptr, true);
        initArray(f, &b, 2, nullptr, true);
        initArray(f, &m, 2, nullptr, true);
        // The length comes from the first operand alone, so b and mask must be either empty or at
        // least as long.
        const auto n = static_cast<int32_t>(rows.a.size());
        resize2D(f, a, 1, n, nullptr);
        resize2D(f, b, 1, n, nullptr);
        resize2D(f, m, 1, n, nullptr);
        for (int32_t i = 0; i < n; ++i) {
            a->data[i] = rows.a[static_cast<size_t>(i)];
            // Operands a case leaves out become zeros, and an omitted mask becomes false, so the
            // operation still gets three full rows.
            b->data[i] = rows.b.empty() ? 0.0f : rows.b[static_cast<size_t>(i)];
            m->data[i] = !rows.mask.empty() && rows.mask[static_cast<size_t>(i)];
        }
        op(a, b, m);
        EXPECT_EQ(a->size[0], 1);
        EXPECT_EQ(a->size[1], n);
        // Copied out while the array exists; the vector lives outside the context and outlasts the
        // frees below.
        result = testing_support::elementsOf(a);
        freeArray(f, &a);
        freeArray(f, &b);
        freeArray(f, &m);
        heapRefLeave(f);
    });
    return result;
}

TEST(RowArithmetic, ElementWiseInPlace) {
    EXPECT_TRUE(sameBits({1.0f, 6.0f, 0.0f},
                         apply({{2, 3, 4}, {0.5f, 2, 0}, {}}, [](auto* a, auto* b, auto*) { rowTimes(a, b); })));
    EXPECT_TRUE(sameBits({0.75f, -0.25f},
                         apply({{1, 0.25f}, {0.25f, 0.5f}, {}}, [](auto* a, auto* b, auto*) { rowMinus(a, b); })));
    // The mask acts as a factor of 0 or 1, not as a selection: 5 * 0 is 0, but NaN * 0 remains
    // NaN.
    EXPECT_TRUE(sameBits({NAN, 0.0f},
                         apply({{NAN, 5}, {}, {false, false}}, [](auto* a, auto*, auto* m) { rowTimesMask(a, m); })));
    // A true entry adds 0 and a false one adds 1, so 0.25 stays and 0.5 becomes 1.5.
    EXPECT_TRUE(sameBits({0.25f, 1.5f}, apply({{0.25f, 0.5f}, {}, {true, false}},
                                              [](auto* a, auto*, auto* m) { rowPlusMaskComplement(a, m); })));
}

TEST(RowArithmetic, SignsInfinitiesAndEmptyRows) {
    // -0 * 1 keeps its sign; -inf * 0 is NaN; (1 - 1) + -0 is +0.
    EXPECT_TRUE(sameBits({-0.0f, NAN}, apply({{-0.0f, -INFINITY}, {}, {true, false}},
                                             [](auto* a, auto*, auto* m) { rowTimesMask(a, m); })));
    EXPECT_TRUE(sameBits({0.0f, INFINITY}, apply({{-0.0f, INFINITY}, {}, {true, false}},
                                                 [](auto* a, auto*, auto* m) { rowPlusMaskComplement(a, m); })));
    EXPECT_TRUE(sameBits({NAN}, apply({{INFINITY}, {INFINITY}, {}}, [](auto* a, auto* b, auto*) { rowMinus(a, b); })));
    // With no elements the rows are 1 x 0; the operation must do nothing and keep those extents.
    EXPECT_TRUE(sameBits(std::vector<float>{}, apply({{}, {}, {}}, [](auto* a, auto* b, auto*) { rowTimes(a, b); })));
}

}  // namespace
