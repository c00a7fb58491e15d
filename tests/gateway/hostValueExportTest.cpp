// Copies of module arrays into host values for host calls: class, extents and elements as they stand.
#include "gateway/hostValueExport.h"
#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

// Holds plain copies of what a host value contained, so the checks can run after the value is
// destroyed and the module context has ended. Either text or values is filled, depending on the
// class.
struct Exported {
    KorvanClass cls;
    korvan::Dims dims;
    std::vector<float> values;
    std::string text;
};

// Reads the value and releases the module's reference to it.
Exported take(HostArray value) {
    // Everything is copied out before destroyArray below, so a value may be passed here only once
    // and not used afterwards.
    Exported e{korvan::classOf(value), korvan::dimsOf(value), {}, {}};
    if (e.cls == KORVAN_CLASS_CHAR)
        e.text = korvan::charText(value);
    else
        e.values = korvan::toFloats(value);
    destroyArray(&value);
    return e;
}

class HostValueExport : public testing_support::HeapBalanced {};

TEST_F(HostValueExport, SingleRowsKeepTheirBits) {
    // Negative zero, NaN, an infinity and the largest single are values that a conversion or an ==
    // check could alter or miss.
    const std::vector<float> row = {-0.0f, kNaN, -kInf, 0x1.fffffep127f};
    Exported full, empty;
    korvan::runInContext([&](const StackFrame* root) {
        heapRefEnter(root);
        DynamicArray<float>* a = nullptr;
        makeRow(root, &a, row.data(), 4);
        full = take(exportSingleRow(a));
        // Reuses the array that just held four elements, so the empty export must follow the
        // extents and not the old storage.
        resize2D(root, a, 1, 0, nullptr);
        empty = take(exportSingleRow(a));
        freeArray(root, &a);
        heapRefLeave(root);
    });
    EXPECT_EQ(full.cls, KORVAN_CLASS_SINGLE);
    EXPECT_EQ(full.dims, (korvan::Dims{1, 4}));
    EXPECT_TRUE(sameBits(row, full.values));
    EXPECT_EQ(empty.dims, (korvan::Dims{1, 0}));
}

TEST_F(HostValueExport, VectorsHaveOneDimension) {
    Exported three, none;
    korvan::runInContext([&](const StackFrame* root) {
        heapRefEnter(root);
        DynamicArray<float>* v = nullptr;
        initArray(root, &v, 1, nullptr, true);
        // The extent is set before ensureCapacity, which makes room for the count the extents
        // give. Only then may the elements be written.
        v->size[0] = 3;
        ensureCapacity(root, v, 0, nullptr);
        v->data[0] = 1.5f;
        v->data[1] = -0.0f;
        v->data[2] = kInf;
        three = take(exportSingleVector(v));
        // Only the extent changes and the three old elements stay in the block. The export must
        // still give 0 x 1.
        v->size[0] = 0;
        none = take(exportSingleVector(v));
        freeArray(root, &v);
        heapRefLeave(root);
    });
    EXPECT_EQ(three.cls, KORVAN_CLASS_SINGLE);
    // The module array has one extent, while the host value has two, so a vector of 3 arrives as a
    // 3 x 1 column.
    EXPECT_EQ(three.dims, (korvan::Dims{3, 1}));
    EXPECT_TRUE(sameBits({1.5f, -0.0f, kInf}, three.values));
    EXPECT_EQ(none.dims, (korvan::Dims{0, 1}));
}

TEST_F(HostValueExport, CharRowsAreCopiedUnchanged) {
    Exported padded, empty;
    korvan::runInContext([&](const StackFrame* root) {
        heapRefEnter(root);
        DynamicArray<char>* name = nullptr;
        // The trailing space is part of the data: six characters go in, and six must come out
        // untrimmed.
        makeRow(root, &name, "Trimf ", 6);
        padded = take(exportCharRow(root, name));
        resize2D(root, name, 1, 0, nullptr);
        empty = take(exportCharRow(root, name));
        freeArray(root, &name);
        heapRefLeave(root);
    });
    EXPECT_EQ(padded.cls, KORVAN_CLASS_CHAR);
    EXPECT_EQ(padded.dims, (korvan::Dims{1, 6}));
    EXPECT_EQ(padded.text, "Trimf ");
    EXPECT_EQ(empty.cls, KORVAN_CLASS_CHAR);
    EXPECT_EQ(empty.dims, (korvan::Dims{1, 0}));
}

}  // namespace
