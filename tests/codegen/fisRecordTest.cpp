// The record's members are created empty and registered, and freed with everything nested in them.
#include "codegen/fisRecord.h"
#include "support/testSupport.h"

using testing_support::HeapBalanced;

namespace {

// Builds one record inside a runtime call, grows arrays nested inside its second output, and
// checks the members' sizes before the free and their null pointers after it.
class FisRecordTest : public HeapBalanced {};

TEST_F(FisRecordTest, CreatedEmptyAndFreedWithNestedArrays) {
    korvan::runInContext([](const StackFrame* f) {
        heapRefEnter(f);
        FisRecord fis{};
        initFisRecord(f, &fis, nullptr);
        EXPECT_EQ(fis.connection->numDimensions, 1);
        EXPECT_EQ(fis.outputMF->numDimensions, 2);
        EXPECT_EQ(fis.type->size[1], 0);
        resize2D(f, fis.outputMF, 1, 2, nullptr);
        MFRecord* mf = nullptr;
        resize2D(f, fis.outputMF->data[1].mf, 1, 3, nullptr);
        mf = fis.outputMF->data[1].mf->data;
        // mf[2] is the last of three functions in the second output, so the free has to pass
        // elements left empty to reach these two arrays.
        resize2D(f, mf[2].params, 1, 4, nullptr);
        resize2D(f, mf[2].type, 1, 5, nullptr);
        freeFisRecord(f, &fis);
        EXPECT_EQ(fis.outputMF, nullptr);
        EXPECT_EQ(fis.outputSamplePoints, nullptr);
        heapRefLeave(f);
    });
}

}  // namespace
