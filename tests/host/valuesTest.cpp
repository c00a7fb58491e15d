// Host values: extents, elements, fields, reference counts, conversion, and misuse of the C++ interface.
#include "support/testSupport.h"

#include <cmath>

namespace {

using korvan::Dims;
using korvan::UsageError;
using korvan::Value;
using testing_support::sameBits;

// Exercises host values from both sides: the C++ interface, where a Value holds a reference and
// drops it when it goes, and the functions a module calls, which work on plain handles that must
// be destroyed or returned. Tests of call lifetime run their body in runInContext, whose end
// releases the references the body left over. The fixture's heap balance applies to them all, so a
// handle that outlives such a call is destroyed by the test itself.
class Values : public testing_support::HeapBalanced {};

TEST(Dims, ExtentsOfOneBeyondTheSecondAreDroppedAndOneExtentIsAColumn) {
    // An extent of 1 is dropped at the end but kept in the middle, as in {2, 1, 3}. No extents
    // give 1 x 1, and a negative extent becomes 0.
    const std::vector<std::pair<Dims, Dims>> cases{{{1, 3, 1}, {1, 3}}, {{2, 1, 3}, {2, 1, 3}}, {{2, 3, 1, 1}, {2, 3}},
                                                   {{5}, {5, 1}},       {{1, 1}, {1, 1}},       {{0, 4}, {0, 4}},
                                                   {{}, {1, 1}},        {{-2, 3}, {0, 3}}};
    for (const auto& [given, expected] : cases) EXPECT_EQ(korvan::normalizeDims(given), expected);
}

TEST_F(Values, ElementsKeepTheirBitsAndBlocksCountInTheHeap) {
    const korvan::HeapStats before = korvan::heapStats();
    // Negative zero, NaN and the smallest subnormal are here because == cannot check them all: it
    // takes -0 for 0 and NaN as unequal to itself. Hence the comparison by bits.
    const std::vector<float> elements{-0.0f, 0x1.ccccdp-1f, NAN, -INFINITY, 0x1p-149f, 3.0f};
    Value row = korvan::makeSingle({2, 3, 1}, elements);
    // Six floats take 24 bytes, so the rise must be at least that; the header may add more.
    EXPECT_GT(korvan::heapStats().liveBytes, before.liveBytes + 23);
    EXPECT_EQ(korvan::classOf(row.get()), KORVAN_CLASS_SINGLE);
    EXPECT_EQ(korvan::dimsOf(row.get()), (Dims{2, 3}));
    EXPECT_TRUE(sameBits(elements, korvan::toFloats(row.get())));
    // Widening a float is exact, so the double must equal the float's own value, not the decimal
    // it came from.
    EXPECT_EQ(korvan::toDoubles(row.get())[1], static_cast<double>(0x1.ccccdp-1f));
    const std::vector<double> wide{0.1, 1e300, -2.5};
    // 0.1 rounds to the nearest float, 1e300 is beyond the float range and becomes infinity, and
    // -2.5 is exact.
    EXPECT_TRUE(sameBits({0x1.99999ap-4f, INFINITY, -2.5f}, korvan::toFloats(korvan::makeDouble({1, 3}, wide).get())));
    Value text = korvan::makeChar("gaussmf");
    EXPECT_EQ(korvan::dimsOf(text.get()), (Dims{1, 7}));
    EXPECT_EQ(korvan::charText(text.get()), "gaussmf");
    EXPECT_EQ(korvan::dataOf(korvan::makeChar("").get()), nullptr);
}

TEST_F(Values, ReferencesAreCountedAndTheLastOneFrees) {
    const korvan::HeapStats before = korvan::heapStats();
    HostArray value = createDoubleScalar(2.5);
    HostArray alias = aliasArray(value);
    HostArray persistent = aliasPersistent(value);
    // Destroying drops one of three references and sets the caller's handle to null. The value
    // stays readable through the other two.
    destroyArray(&value);
    EXPECT_EQ(value, nullptr);
    destroyArray(&alias);
    EXPECT_EQ(korvan::toDoubles(persistent), std::vector<double>{2.5});
    destroyArray(&persistent);
    // The handle is null by now, so this second call must do nothing.
    destroyArray(&persistent);
    EXPECT_EQ(korvan::heapStats().liveBlocks, before.liveBlocks);
    Value copy;
    {
        Value original = korvan::makeDoubleScalar(1.0);
        copy = original;
    }
    EXPECT_EQ(korvan::toDoubles(copy.get()), std::vector<double>{1.0});
}

TEST_F(Values, ModuleSideCreationDataAndDimensions) {
    const int32_t extents[] = {0, 0};
    HostArray result = createNumericArray(2, extents, KORVAN_CLASS_SINGLE, 0);
    EXPECT_EQ(getData(result), nullptr);
    // The array takes the block over: it is freed with the array and must not be freed here.
    auto* block = static_cast<float*>(hostMalloc(6 * sizeof(float)));
    for (int i = 0; i < 6; ++i) block[i] = static_cast<float>(i);
    setData(result, block);
    const int32_t twoByThree[] = {2, 3};
    // The extents are set apart from the data, and their product must match the block: 2 * 3 = 6
    // floats.
    setDimensions(result, twoByThree, 2);
    EXPECT_EQ(korvan::dimsOf(result), (Dims{2, 3}));
    EXPECT_EQ(korvan::toFloats(result), (std::vector<float>{0, 1, 2, 3, 4, 5}));
    destroyArray(&result);

    const int32_t oneByFive[] = {1, 5};
    HostArray text = createCharArray(2, oneByFive);
    // The length decides how much is copied: 5 characters of a longer text, with no regard to its
    // end.
    initCharArray(nullptr, 5, text, "trimf and more");
    EXPECT_EQ(korvan::charText(text), "trimf");
    destroyArray(&text);
}

TEST_F(Values, ReferencesHandedToTheModuleGoWithTheCallUnlessReturned) {
    HostArray returned = nullptr;
    korvan::runInContext([&](const StackFrame*) {
        const int32_t extents[] = {1, 4};
        createCharArray(2, extents);
        // Both handles are dropped on purpose; the end of the context has to release the alias and
        // the array created above.
        aliasArray(createDoubleScalar(1.0));
        HostArray result = createDoubleScalar(5.0);
        returnArrays(1, &returned, &result);
    });
    EXPECT_EQ(korvan::toDoubles(returned), std::vector<double>{5.0});
    destroyArray(&returned);
}

TEST_F(Values, TheModulesAliasesOfOneValueKeepItUntilTheLastGoes) {
    Value value = korvan::makeDoubleScalar(3.0);
    HostArray returned = nullptr;
    korvan::runInContext([&](const StackFrame*) {
        HostArray first = aliasArray(value.get());
        HostArray second = aliasArray(first);
        HostArray third = aliasArray(value.get());
        value = Value();  // the front end lets go of its own reference
        destroyArray(&first);
        destroyArray(&second);
        // The front end's reference and two aliases are gone, so this alias alone keeps the value
        // readable.
        EXPECT_EQ(korvan::toDoubles(third), std::vector<double>{3.0});
        HostArray fourth = aliasArray(third);
        returnArrays(1, &returned, &fourth);  // handed out; `third` is still the call's
        destroyArray(&third);
        EXPECT_EQ(korvan::toDoubles(returned), std::vector<double>{3.0});

        const int64_t live = korvan::heapStats().liveBlocks;
        HostArray created = createDoubleScalar(4.0);
        HostArray alias = aliasArray(created);
        destroyArray(&created);
        EXPECT_GT(korvan::heapStats().liveBlocks, live) << "one alias is left";
        destroyArray(&alias);
        EXPECT_EQ(korvan::heapStats().liveBlocks, live) << "freed with the last alias, not with the call";
    });
    EXPECT_EQ(korvan::toDoubles(returned), std::vector<double>{3.0});
    destroyArray(&returned);
}

TEST_F(Values, PersistentReferencesAreTheirOwnAndOutliveTheCall) {
    Value value = korvan::makeDoubleScalar(6.0);
    HostArray kept = nullptr;
    korvan::runInContext([&](const StackFrame*) {
        HostArray persistent = aliasPersistent(value.get());
        aliasArray(persistent);
        // If this released the alias made above instead, the two kinds of reference would be mixed
        // up and the counts would go wrong at the end of the context.
        destroyArray(&persistent);  // releases the persistent reference, not the call's alias
        kept = aliasPersistent(value.get());
        // A persistent alias shares the element block; nothing is copied.
        EXPECT_EQ(getData(kept), korvan::dataOf(value.get()));
    });
    value = Value();
    EXPECT_EQ(korvan::toDoubles(kept), std::vector<double>{6.0});
    destroyArray(&kept);
}

TEST_F(Values, CoercionRoundsToNearestAndRejectsNonNumbers) {
    Value wide = korvan::makeDouble({1, 4}, std::vector<double>{0.1, -2.5, 1e40, NAN});
    Value narrow(coerceToClass(wide.get(), "single"));
    EXPECT_TRUE(sameBits({0x1.99999ap-4f, -2.5f, INFINITY, NAN}, korvan::toFloats(narrow.get())));
    Value integers(coerceToClass(wide.get(), "int32"));
    // 0.1 gives 0, the tie -2.5 goes away from zero to -3, 1e40 saturates at 2147483647 and NaN
    // becomes 0.
    EXPECT_EQ(std::vector<int32_t>(static_cast<const int32_t*>(korvan::dataOf(integers.get())),
                                   static_cast<const int32_t*>(korvan::dataOf(integers.get())) + 4),
              (std::vector<int32_t>{0, -3, 2147483647, 0}));
    Value same(coerceToClass(narrow.get(), "single"));
    // A value that already has the class comes back as the same handle, not as a copy.
    EXPECT_EQ(same.get(), narrow.get());
    const korvan::ErrorRecord record =
        testing_support::expectRaise("QUORX:runTime:ClassMismatch", [](const StackFrame*) {
            Value text = korvan::makeChar("abc");
            Value never(coerceToClass(text.get(), "single"));
        });
    EXPECT_EQ(record.arguments.size(), 3u);
    EXPECT_EQ(record.message, "<output of feval> must be of class single, but it is of class char.");
}

TEST_F(Values, StructFieldsByName) {
    Value record = korvan::makeStruct({1, 2}, {"name", "params"});
    // Elements are indexed from 0, so this fills the second of the two.
    korvan::setField(record.get(), 1, "params", korvan::makeSingle({1, 2}, std::vector<float>{1.0f, 2.0f}));
    // An unknown name adds the field to every element, after the existing ones; the element not
    // set reads as 0 x 0 below.
    korvan::setField(record.get(), 0, "extra", korvan::makeDoubleScalar(7.0));
    EXPECT_EQ(korvan::fieldNames(record.get()), (std::vector<std::string>{"name", "params", "extra"}));
    EXPECT_EQ(korvan::toFloats(korvan::fieldOf(record.get(), 1, "params")), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(korvan::dimsOf(korvan::fieldOf(record.get(), 0, "params")), (Dims{0, 0}));
    EXPECT_EQ(korvan::dimsOf(korvan::fieldOf(record.get(), 1, "extra")), (Dims{0, 0}));
    // A missing name is an ordinary answer, null, while an index out of range throws, as the
    // misuse test shows.
    EXPECT_EQ(korvan::fieldOf(record.get(), 0, "missing"), nullptr);
}

TEST_F(Values, MisuseOfTheInterfaceIsAUsageError) {
    Value text = korvan::makeChar("abc");
    Value number = korvan::makeDoubleScalar(1.0);
    EXPECT_THROW(korvan::classOf(nullptr), UsageError);
    EXPECT_THROW(korvan::dimsOf(nullptr), UsageError);
    EXPECT_THROW(korvan::toFloats(text.get()), UsageError);
    EXPECT_THROW(korvan::charText(number.get()), UsageError);
    EXPECT_THROW(korvan::fieldNames(number.get()), UsageError);
    // The extents ask for four elements and one is given.
    EXPECT_THROW(korvan::makeSingle({2, 2}, std::vector<float>{1.0f}), UsageError);
    EXPECT_THROW(korvan::makeNumeric(KORVAN_CLASS_STRUCT, {1, 1}), UsageError);
    EXPECT_THROW(korvan::makeStruct({1, 1}, {"a", "a"}), UsageError);
    EXPECT_THROW(korvan::setField(number.get(), 0, "a", korvan::makeDoubleScalar(1.0)), UsageError);
    Value record = korvan::makeStruct({1, 1}, {"a"});
    // A 1 x 1 struct has element 0 alone, so index 1 is already out of range.
    EXPECT_THROW(korvan::setField(record.get(), 1, "a", korvan::makeDoubleScalar(1.0)), UsageError);
    // An empty Value holds no array and cannot be stored in a field.
    EXPECT_THROW(korvan::setField(record.get(), 0, "a", Value()), UsageError);
    EXPECT_THROW(korvan::fieldOf(record.get(), -1, "a"), UsageError);
    EXPECT_THROW(korvan::elementBytes(KORVAN_CLASS_STRUCT), UsageError);
}

}  // namespace
