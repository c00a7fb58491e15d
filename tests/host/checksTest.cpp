// Checks of host values: class, then size, then fields; dotted paths; one-dimensional shapes.
#include "support/testSupport.h"

namespace {

using korvan::Argument;
using korvan::Dims;
using korvan::ErrorRecord;
using korvan::Value;
using testing_support::expectRaise;

// Each path holds its own name and a pointer to its parent, and the text is built by following the
// parents. paramsPath therefore reads "fis.outputMF.mf.params". A parent has to live as long as
// the paths that point to it.
const ValuePath fisPath{"fis", nullptr, false};
const ValuePath outputPath{"outputMF", &fisPath, false};
const ValuePath mfPath{"mf", &outputPath, false};
const ValuePath paramsPath{"params", &mfPath, false};

// Turns each argument into text, so that names and numbers can be compared in one list, as with
// the index and its limits in the getField test.
std::vector<std::string> texts(const ErrorRecord& record) {
    std::vector<std::string> out;
    for (const Argument& argument : record.arguments) out.push_back(korvan::argumentText(argument));
    return out;
}

// "2x3" for the value that extents make.
std::string sizeText(const Dims& dims) {
    std::string text;
    for (const int32_t extent : korvan::normalizeDims(dims)) {
        // The separator goes before each extent except the first, so {2, 3, 4} gives "2x3x4".
        if (!text.empty()) text += 'x';
        text += std::to_string(extent);
    }
    return text;
}

class Checks : public testing_support::HeapBalanced {};

TEST_F(Checks, WrongClassNamesTheDottedPathExpectedAndActual) {
    const ErrorRecord record = expectRaise("QUORX:runTime:ClassMismatch", [](const StackFrame* root) {
        Value params = korvan::makeDouble({1, 3}, std::vector<double>{1, 2, 3});
        // One row and any number of columns: the first extent is fixed at 1, and -1 with a true
        // flag leaves the second without a limit. The 1 x 3 value fits, which leaves its class as
        // the fault.
        const int32_t bounds[] = {1, -1};
        const bool variable[] = {false, true};
        int32_t extents[2];
        checkVarSizeBuiltIn(root, &paramsPath, params.get(), "single", false, 2, bounds, variable, extents);
    });
    EXPECT_EQ(texts(record), (std::vector<std::string>{"fis.outputMF.mf.params", "single", "double"}));
    EXPECT_EQ(record.message, "fis.outputMF.mf.params must be of class single, but it is of class double.");
}

struct SizeCase {
    Dims dims;
    // The number of extents in `bounds`. Zero asks for a scalar, which the error text shows as
    // "1x1".
    int32_t count;
    std::vector<int32_t> bounds;
    std::vector<bool> variable;  // empty: a fixed-size check
    bool matches;
    std::vector<int32_t> seen;  // out extents when it matches, the expected text otherwise
    const char* expectedText;
};

TEST_F(Checks, SizesOneDimensionalShapesAndBounds) {
    // With a count of 1 a row and a column both pass, so {1, 5} and {5, 1} both report 5, whereas
    // {0, 3} is refused although it has no elements. A variable extent may be anything up to its
    // bound: {3, 4} fits ":4x:4" and {5, 1} does not, as 5 exceeds 4. Trailing extents of 1 do not
    // count, so {2, 3} matches {2, 3, 1}.
    const std::vector<SizeCase> cases{
        {{1, 1}, 0, {}, {}, true, {}, ""},
        {{1, 2}, 0, {}, {}, false, {}, "1x1"},
        {{1, 5}, 1, {-1}, {true}, true, {5}, ""},
        {{5, 1}, 1, {-1}, {true}, true, {5}, ""},
        {{0, 0}, 1, {-1}, {true}, true, {0}, ""},
        {{1, 0}, 1, {-1}, {true}, true, {0}, ""},
        {{0, 3}, 1, {-1}, {true}, false, {}, "1x:inf or :infx1"},
        {{2, 3}, 1, {-1}, {true}, false, {}, "1x:inf or :infx1"},
        {{1, 3}, 1, {3}, {}, true, {}, ""},
        {{3, 1}, 1, {3}, {}, true, {}, ""},
        {{1, 4}, 1, {3}, {}, false, {}, "1x3 or 3x1"},
        {{1, 4}, 1, {3}, {true}, false, {}, "1x:3 or :3x1"},
        {{1, 7}, 2, {1, -1}, {false, true}, true, {1, 7}, ""},
        {{2, 7}, 2, {1, -1}, {false, true}, false, {}, "1x:inf"},
        {{3, 4}, 2, {4, 4}, {true, true}, true, {3, 4}, ""},
        {{5, 1}, 2, {4, 4}, {true, true}, false, {}, ":4x:4"},
        {{2, 3, 1}, 2, {2, 3}, {}, true, {}, ""},
        {{2, 3, 4}, 2, {-1, -1}, {true, true}, false, {}, ":infx:inf"},
        {{2, 3}, 3, {2, 3, 1}, {}, true, {}, ""},
        {{2, 3}, 3, {-1, -1, -1}, {true, true, true}, true, {2, 3, 1}, ""},
    };
    // Kept in one variable so that both checks of a call are handed the same pointer, which is
    // what the "class known" round needs.
    const char* single = "single";
    // Each case in a fresh call, and after a check of the call has found the class text (the passing path
    // that compares no text must still test the extents).
    for (const bool classKnown : {false, true})
        for (const SizeCase& c : cases) {
            // The loop variable is a reference into the vector, so subtracting the start of the
            // storage gives the position of the case in the table.
            SCOPED_TRACE("case " + std::to_string(&c - cases.data()) + (classKnown ? ", class known" : ""));
            const auto check = [&](const StackFrame* root) {
                if (classKnown) {
                    Value scalar = korvan::makeNumeric(KORVAN_CLASS_SINGLE, {1, 1});
                    checkBuiltIn(root, &paramsPath, scalar.get(), single, false, 0, nullptr);
                }
                Value value = korvan::makeNumeric(KORVAN_CLASS_SINGLE, c.dims);
                if (c.variable.empty()) {
                    checkBuiltIn(root, &paramsPath, value.get(), single, false, c.count, c.bounds.data());
                    return;
                }
                // std::vector<bool> packs its elements and offers no pointer to bool, so the flags
                // are copied to a plain array. Three places are enough for the largest count in
                // the table; a case with more extents needs a larger array.
                bool variable[3];
                std::copy(c.variable.begin(), c.variable.end(), variable);
                // No extent can be -9, so an entry that the check failed to write shows up in the
                // comparison with c.seen.
                std::vector<int32_t> seen(static_cast<size_t>(c.count), -9);
                checkVarSizeBuiltIn(root, &paramsPath, value.get(), single, false, c.count, c.bounds.data(), variable,
                                    seen.data());
                EXPECT_EQ(seen, c.seen);
            };
            if (c.matches) {
                korvan::runInContext(check);
                continue;
            }
            const ErrorRecord record = expectRaise("QUORX:runTime:SizeMismatch", check);
            EXPECT_EQ(texts(record),
                      (std::vector<std::string>{"fis.outputMF.mf.params", c.expectedText, sizeText(c.dims)}));
        }
}

TEST_F(Checks, ComplexIsNeverMet) {
    const ErrorRecord record = expectRaise("QUORX:runTime:ClassMismatch", [](const StackFrame* root) {
        Value value = korvan::makeNumeric(KORVAN_CLASS_SINGLE, {1, 1});
        // The value has the right class and shape, and the `true` asks for a complex one. A real
        // value does not satisfy that, and the error puts "complex" before the expected class.
        checkBuiltIn(root, &fisPath, value.get(), "single", true, 0, nullptr);
    });
    EXPECT_EQ(texts(record)[1], "complex single");
}

// A record with the given fields, each an empty double.
Value recordWith(Dims dims, std::vector<std::string> names) { return korvan::makeStruct(dims, names); }

TEST_F(Checks, StructChecksTestClassThenSizeThenFieldsInOrder) {
    const char* const expected[] = {"name", "type", "params"};
    const ErrorRecord notStruct = expectRaise("QUORX:runTime:ClassMismatch", [&](const StackFrame* root) {
        // Wrong in both class and size, since a scalar struct is asked for; the class must be the
        // one reported.
        Value value = korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {2, 2});
        checkStruct(root, &mfPath, value.get(), 3, expected, 0, nullptr);
    });
    EXPECT_EQ(texts(notStruct), (std::vector<std::string>{"fis.outputMF.mf", "struct", "double"}));
    const ErrorRecord wrongSize = expectRaise("QUORX:runTime:SizeMismatch", [&](const StackFrame* root) {
        // Now the class is right but the size and the fields are both wrong, and the size must be
        // reported first.
        Value value = recordWith({1, 2}, {"other"});
        checkStruct(root, &mfPath, value.get(), 3, expected, 0, nullptr);
    });
    EXPECT_EQ(texts(wrongSize), (std::vector<std::string>{"fis.outputMF.mf", "1x1", "1x2"}));
    const ErrorRecord missing = expectRaise("QUORX:runTime:FieldMismatch", [&](const StackFrame* root) {
        // The size is right as well. "params" and "type" are present in another order and "extra"
        // is tolerated, so "name" is the one field left to report.
        Value value = recordWith({1, 1}, {"params", "extra", "type"});
        checkStruct(root, &mfPath, value.get(), 3, expected, 0, nullptr);
    });
    EXPECT_EQ(texts(missing), (std::vector<std::string>{"fis.outputMF.mf", "name"}));
    EXPECT_EQ(missing.message, "fis.outputMF.mf has no field 'name'.");
    korvan::runInContext([&](const StackFrame* root) {
        // Passes although the fields are in another order and there is one more than expected. The
        // extents are written out, and the second is the number of elements, 3.
        Value value = recordWith({1, 3}, {"extra", "params", "type", "name"});
        const int32_t bounds[] = {1, -1};
        const bool variable[] = {false, true};
        int32_t extents[2] = {0, 0};
        checkVarSizeStruct(root, &mfPath, value.get(), 3, expected, 2, bounds, variable, extents);
        EXPECT_EQ(extents[1], 3);
    });
}

TEST_F(Checks, GetFieldGoesByNameAndChecksTheElement) {
    Value value = recordWith({1, 2}, {"a", "b"});
    korvan::setField(value.get(), 1, "b", korvan::makeDoubleScalar(4.0));
    korvan::runInContext([&](const StackFrame* root) {
        // The position handed over is 0, where "a" stands, but the name asks for "b". Getting 4
        // shows that the name decides.
        EXPECT_EQ(korvan::toDoubles(getField(root, value.get(), 1, 0, "b")), std::vector<double>{4.0});
    });
    // Position 1 exists and holds "b", but a name that is not there must still fail. The element
    // is counted from 1 in this message, so element 0 appears as "value(1)".
    const ErrorRecord missing = expectRaise("QUORX:runTime:FieldMismatch",
                                            [&](const StackFrame* root) { getField(root, value.get(), 0, 1, "c"); });
    EXPECT_EQ(texts(missing), (std::vector<std::string>{"value(1)", "c"}));
    // Element 2 is one past the end of a record of two. This error counts from 0 and gives the
    // index followed by the lowest and highest valid ones: 2, 0, 1.
    const ErrorRecord outside = expectRaise("QUORX:runTime:IndexOutOfBounds",
                                            [&](const StackFrame* root) { getField(root, value.get(), 2, 0, "a"); });
    EXPECT_EQ(texts(outside), (std::vector<std::string>{"2", "0", "1"}));
}

// A 1 x n record whose field names[i] of element e holds the scalar 10 * e + i + 1.
Value numberedRecord(int32_t n, const std::vector<std::string>& names) {
    Value value = recordWith({1, n}, names);
    // Two elements with the names a and b hold 1 and 2, then 11 and 12, so a lookup that picks a
    // wrong element or field returns a different number.
    for (int32_t e = 0; e < n; ++e)
        for (size_t i = 0; i < names.size(); ++i)
            korvan::setField(value.get(), e, names[i], korvan::makeDoubleScalar(10.0 * e + static_cast<double>(i) + 1));
    return value;
}

double fieldNumber(const StackFrame* root, HostArray value, int32_t element, int32_t index, const char* name) {
    return korvan::toDoubles(getField(root, value, element, index, name)).at(0);
}

// A check compares names once in a call; later lookups and checks of the call must still find what the
// names and classes say, whatever order the fields are in and whatever value a record's storage held before.
TEST_F(Checks, LookupsAfterACheckStillGoByNameAndClass) {
    // The checks and the lookups share these pointers, so a lookup meets names that a check of the
    // same call has already compared.
    const char* const list[] = {"a", "b"};
    korvan::runInContext([&](const StackFrame* root) {
        Value inOrder = numberedRecord(2, {"a", "b"});
        // The temporary vector lives until the end of the full expression, so its data stays valid
        // during the call.
        checkStruct(root, &fisPath, inOrder.get(), 2, list, 2, std::vector<int32_t>{1, 2}.data());
        Value swapped = numberedRecord(1, {"b", "a"});
        checkStruct(root, &fisPath, swapped.get(), 2, list, 0, nullptr);
        struct Lookup {
            HostArray value;
            int32_t element;
            int32_t index;
            const char* name;
            double expected;
        };
        const std::vector<Lookup> lookups{
            {inOrder.get(), 0, 0, list[0], 1.0},  {inOrder.get(), 1, 1, list[1], 12.0},
            {inOrder.get(), 1, 1, list[0], 11.0},  // the name decides, not the index
            {swapped.get(), 0, 0, list[0], 2.0},   // "a" is the second field here
            {swapped.get(), 0, 1, list[1], 1.0},
        };
        for (const Lookup& lookup : lookups)
            EXPECT_EQ(fieldNumber(root, lookup.value, lookup.element, lookup.index, lookup.name), lookup.expected)
                << lookup.name << " of element " << lookup.element;
    });
    // A new call, in which the first record passes its check and is freed when the inner block
    // ends, before the second is made.
    korvan::runInContext([&](const StackFrame* root) {
        {
            Value first = numberedRecord(1, {"a", "b"});
            checkStruct(root, &fisPath, first.get(), 2, list, 0, nullptr);
        }
        // Made after the first is freed, most likely in its storage.
        Value second = numberedRecord(1, {"b", "a"});
        // In the second record "a" is the second field and holds 2. An answer remembered for the
        // first record, where "a" came first, would give 1.
        EXPECT_EQ(fieldNumber(root, second.get(), 0, 0, list[0]), 2.0);
    });
    const ErrorRecord record = expectRaise("QUORX:runTime:ClassMismatch", [](const StackFrame* root) {
        const char* single = "single";
        Value value = korvan::makeNumeric(KORVAN_CLASS_SINGLE, {1, 1});
        // This check passes and settles that the text "single" matches the class of the first
        // value. The next check gets the same pointer with a double and must still refuse it.
        checkBuiltIn(root, &fisPath, value.get(), single, false, 0, nullptr);
        Value other = korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {1, 1});
        checkBuiltIn(root, &fisPath, other.get(), single, false, 0, nullptr);
    });
    EXPECT_EQ(texts(record), (std::vector<std::string>{"fis", "single", "double"}));
}

TEST_F(Checks, ImportCopiesEveryElementOfTheMatchingWidth) {
    Value value = korvan::makeSingle({1, 3}, std::vector<float>{1.5f, -0.0f, 3.0f});
    float copied[3] = {};
    korvan::runInContext([&](const StackFrame* root) { importArray(root, value.get(), copied, 4, false); });
    // Compared by bits because -0 equals 0 under ==, so a lost sign would otherwise go unnoticed.
    EXPECT_TRUE(testing_support::sameBits({1.5f, -0.0f, 3.0f}, std::vector<float>(copied, copied + 3)));
    // A single takes four bytes, so an element width of 1 does not match the value and the import
    // must raise an error instead of copying.
    expectRaise("QUORX:runTime:ClassMismatch",
                [&](const StackFrame* root) { importArray(root, value.get(), copied, 1, false); });
}

}  // namespace
