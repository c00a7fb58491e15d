// The blocked summation of an int32 row at the boundaries of its runs and blocks.
#include <numeric>

#include "runtime/datafun/sum.h"
#include "support/testSupport.h"

namespace {

double sumOf(const std::vector<int32_t>& values) {
    double total = -1.0;
    korvan::runInContext([&](const StackFrame* f) {
        heapRefEnter(f);
        DynamicArray<int32_t>* x = nullptr;
        initArray(f, &x, 2, nullptr, true);
        resize2D(f, x, 1, static_cast<int32_t>(values.size()), nullptr);
        std::copy(values.begin(), values.end(), x->data);
        total = sum(f, x);
        freeArray(f, &x);
        heapRefLeave(f);
    });
    return total;
}

TEST(Sum, EveryElementOnceAtRunAndBlockBoundaries) {
    for (int32_t n : {0, 1, 2, 1023, 1024, 1025, 2048, 2049, 4095, 4096, 4097, 8192, 10000, 12289}) {
        // Distinct weights per position show any element skipped or read twice.
        std::vector<int32_t> values(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = (i % 7 == 3) ? -(i + 1) : 3 * i + 1;
        const double expected = std::accumulate(values.begin(), values.end(), 0.0);
        EXPECT_EQ(sumOf(values), expected) << "n = " << n;
    }
}

TEST(Sum, LargeTotalsAreExact) {
    const std::vector<int32_t> big(4097, 2147483647);
    EXPECT_EQ(sumOf(big), 4097.0 * 2147483647.0);
    EXPECT_EQ(sumOf({2147483647, 1}), 2147483648.0);
    EXPECT_EQ(sumOf({-5, 2}), -3.0);
    EXPECT_EQ(sumOf({7}), 7.0);
}

}  // namespace
