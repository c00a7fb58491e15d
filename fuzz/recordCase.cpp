// Mutations of valid systems: first of the system's description (methods, types, parameters, consequents,
// strengths, sample points, counts of rules and outputs), from which a consistent record is built; then of
// the record itself and of the numeric inputs, field by field (counts, extents, lengths, classes, missing
// fields), so that the record no longer agrees with itself; when the input asks for it, fields nested
// thousands of levels deep, empty with huge extents or named with hostile bytes; and, when it asks for it,
// with one of the call's allocations failing.
#include <bit>
#include <cmath>
#include <limits>

#include "codegen/fisRecordLayout.h"
#include "fuzz/fuzzCases.h"
#include "membership/shapeCatalogue.h"
#include "support/fisBuilder.h"

namespace korvan_fuzz {

namespace {

using korvan::Value;
using testing_support::FisSpec;
using testing_support::MFSpec;

// The input read front to back; zeros once it runs out.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint8_t byte() { return next_ < bytes_.size() ? bytes_[next_++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
        return w;
    }
    size_t below(size_t n) { return n == 0 ? 0 : byte() % n; }
    bool done() const { return next_ >= bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    size_t next_ = 0;
};

template <typename Choices>
const auto& pick(ByteReader& in, const Choices& choices) {
    return choices[in.below(choices.size())];
}

// The built-in shapes, then host-named and unknown ones, names that differ from a built-in one by case or a
// space, and the names of the host functions the module calls.
const std::vector<std::string> kTypes = [] {
    std::vector<std::string> types;
    for (const ShapeInfo& shape : kShapeCatalogue) types.emplace_back(shape.name);
    types.insert(types.end(), {"rampmf", "shapemf", "nosuchmf", "", "trimf ", "TRIMF", "feval", "warning"});
    return types;
}();
// The built-in shapes and the two host-named ones: the first entries of kTypes.
constexpr size_t kShapeKinds = kShapeCatalogue.size() + 2;
const std::vector<std::string> kMethods = {"min", "prod", "max", "times", "shapemf", "nosuch", "", "prod ", "message"};

// The record's fields of one kind, in the layout's order.
std::vector<const char*> fieldsOfKind(RecordFieldKind kind) {
    std::vector<const char*> names;
    for (const RecordFieldInfo& field : kFisRecordFields)
        if (field.kind == kind) names.push_back(field.name);
    return names;
}

const std::vector<const char*> kCountFields = fieldsOfKind(RecordFieldKind::Count);
const std::vector<const char*> kPairFields = fieldsOfKind(RecordFieldKind::SizePair);
const std::vector<const char*> kCountRowFields = fieldsOfKind(RecordFieldKind::CountRow);

constexpr size_t kMaxExtent = 8;
constexpr uint8_t kFailureMarker = 0xA5;
constexpr uint8_t kHostileMarker = 0x5A;

// Names not fit to print or not UTF-8: a cut character, U+FFFE, a surrogate, a terminal's escape, a NUL.
const std::vector<std::string> kHostileNames = {
    "tri\xc3", "\xef\xbf\xbe", "\xed\xa0\x80mf", "\x1b[2Jmf", std::string("tri\0mf", 6), std::string(70000, 'm')};

float anyFloat(ByteReader& in) {
    switch (in.below(8)) {
        case 0: return static_cast<float>(in.below(9)) * 0.25f;
        case 1: return -static_cast<float>(in.below(9)) * 0.5f;
        case 2: return std::numeric_limits<float>::quiet_NaN();
        case 3: return std::numeric_limits<float>::infinity();
        case 4: return -std::numeric_limits<float>::infinity();
        case 5: return -0.0f;
        case 6: return std::bit_cast<float>(in.word());
        default: return static_cast<float>(in.below(16));
    }
}

int32_t anyInt(ByteReader& in) {
    switch (in.below(8)) {
        case 0: return -1;
        case 1: return std::numeric_limits<int32_t>::max();
        case 2: return std::numeric_limits<int32_t>::min();
        case 3: return std::numeric_limits<int32_t>::max() - 1;
        case 4: return 65536;
        case 5: return static_cast<int32_t>(in.word());
        default: return static_cast<int32_t>(in.below(16));
    }
}

std::vector<float> floats(ByteReader& in, size_t n) {
    std::vector<float> values;
    for (size_t i = 0; i < n; ++i) values.push_back(anyFloat(in));
    return values;
}

std::vector<int32_t> ints(ByteReader& in, size_t n) {
    std::vector<int32_t> values;
    for (size_t i = 0; i < n; ++i) values.push_back(anyInt(in));
    return values;
}

int32_t count(size_t n) { return static_cast<int32_t>(n); }

// A value of any class and a small size.
Value anyValue(ByteReader& in) {
    switch (in.below(9)) {
        case 0: return korvan::makeInt32Scalar(anyInt(in));
        case 1: {
            const size_t n = in.below(kMaxExtent);
            return testing_support::int32Row(ints(in, n));
        }
        case 2: {
            const size_t rows = in.below(kMaxExtent);
            const size_t columns = in.below(kMaxExtent);
            return testing_support::singleMatrix(count(rows), count(columns), floats(in, rows * columns));
        }
        case 3: return korvan::makeDoubleScalar(static_cast<double>(anyFloat(in)));
        case 4: return testing_support::uint8Row(pick(in, kTypes));
        case 5: return korvan::makeChar(pick(in, kMethods));
        case 6: return korvan::makeStruct({1, 1}, {});
        case 7: {
            const uint8_t flag = in.byte() & 1;
            return korvan::makeLogical({1, 1}, std::span<const uint8_t>(&flag, 1));
        }
        default: return korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {0, 0});
    }
}

// ---- The system's description ----

MFSpec anyMF(ByteReader& in) {
    MFSpec mf;
    mf.type = pick(in, kTypes);
    mf.params = floats(in, in.below(6));
    return mf;
}

void resizeRules(FisSpec& spec, ByteReader& in, int32_t rules) {
    const size_t inputs = spec.inputMFs.size();
    const size_t outputs = spec.outputMFs.size();
    spec.numRules = rules;
    spec.antecedent.assign(static_cast<size_t>(rules) * inputs, 1.0f);
    spec.consequent = floats(in, static_cast<size_t>(rules) * outputs);
    spec.firingStrengths = floats(in, static_cast<size_t>(rules));
}

void mutateDescription(FisSpec& spec, ByteReader& in) {
    switch (in.below(8)) {
        case 0: spec.impMethod = pick(in, kMethods); break;
        case 1:
            if (!spec.outputMFs.empty()) {
                auto& variable = spec.outputMFs[in.below(spec.outputMFs.size())];
                if (variable.empty() || in.below(4) == 0)
                    variable.push_back(anyMF(in));
                else
                    variable[in.below(variable.size())] = anyMF(in);
            }
            break;
        case 2:
            for (auto& variable : spec.outputMFs)
                if (!variable.empty()) {
                    MFSpec& mf = variable[in.below(variable.size())];
                    mf.typePadding = std::string(in.below(3), ' ');
                    mf.paramPadding = floats(in, in.below(3));
                }
            break;
        case 3:
            if (!spec.consequent.empty()) spec.consequent[in.below(spec.consequent.size())] = anyFloat(in);
            break;
        case 4:
            if (!spec.firingStrengths.empty())
                spec.firingStrengths[in.below(spec.firingStrengths.size())] = anyFloat(in);
            break;
        case 5: {
            const size_t samples = in.below(kMaxExtent + 1);
            for (auto& row : spec.samplePoints) row = floats(in, samples);
            break;
        }
        case 6: resizeRules(spec, in, count(in.below(6))); break;
        default:
            if (in.below(2) == 0 || spec.outputMFs.empty()) {
                spec.outputMFs.push_back({anyMF(in)});
                const size_t samples = spec.samplePoints.empty() ? 3 : spec.samplePoints[0].size();
                spec.samplePoints.push_back(floats(in, samples));
            } else {
                spec.outputMFs.pop_back();
                spec.samplePoints.pop_back();
            }
            resizeRules(spec, in, spec.numRules);
            break;
    }
}

FisSpec baseSystem(ByteReader& in) {
    FisSpec spec = testing_support::heatingSystem();
    if (in.below(2) == 1) {
        // One output with a function of every built-in kind and two host ones.
        spec.outputMFs = {{}};
        for (size_t k = 0; k < kShapeKinds; ++k) spec.outputMFs[0].push_back({kTypes[k], {0.5f, 1.0f, 2.0f, 3.0f}});
        spec.samplePoints = {{0.0f, 1.0f, 1.5f, 2.5f, 4.0f}};
        spec.inputMFs = {{{"trimf", {0.0f, 5.0f, 10.0f}}}};
        const int32_t rules = count(kShapeKinds);
        resizeRules(spec, in, rules);
        for (int32_t r = 0; r < rules; ++r) spec.consequent[static_cast<size_t>(r)] = static_cast<float>(r + 1);
    }
    return spec;
}

// ---- The record and the numeric inputs ----

void setField(const Value& record, const std::string& name, Value value) {
    korvan::setField(record.get(), 0, name, std::move(value));
}

// Element `index` of a record row field, or null.
HostArray elementOf(HostArray row, ByteReader& in, int32_t& index) {
    if (row == nullptr || korvan::classOf(row) != KORVAN_CLASS_STRUCT) return nullptr;
    const int64_t elements = korvan::numel(row);
    if (elements == 0) return nullptr;
    index = static_cast<int32_t>(in.below(static_cast<size_t>(elements)));
    return row;
}

// The membership functions of one output variable of the record, with `index` one of them; or null.
HostArray outputFunctions(const Value& record, ByteReader& in, int32_t& index) {
    int32_t v = 0;
    HostArray variables = elementOf(korvan::fieldOf(record.get(), 0, "outputMF"), in, v);
    return variables == nullptr ? nullptr : elementOf(korvan::fieldOf(variables, v, "mf"), in, index);
}

void mutateRecord(std::vector<Value>& inputs, ByteReader& in) {
    Value& record = inputs[1];
    switch (in.below(8)) {
        case 0: setField(record, pick(in, kFisRecordFieldNames), anyValue(in)); break;
        case 1: record = testing_support::withoutField(record.get(), pick(in, kFisRecordFieldNames)); break;
        case 2: {
            int32_t v = 0;
            if (HostArray row = elementOf(korvan::fieldOf(record.get(), 0, "outputMF"), in, v))
                korvan::setField(row, v, pick(in, kVariableRecordFields), anyValue(in));
            break;
        }
        case 3: {
            int32_t k = 0;
            if (HostArray mfs = outputFunctions(record, in, k))
                korvan::setField(mfs, k, pick(in, kMFRecordFields),
                                 in.below(2) == 0 ? anyValue(in) : korvan::makeInt32Scalar(anyInt(in)));
            break;
        }
        case 4: setField(record, pick(in, kCountFields), korvan::makeInt32Scalar(anyInt(in))); break;
        case 5: setField(record, pick(in, kPairFields), testing_support::int32Row(ints(in, 2))); break;
        case 6:
            setField(record, pick(in, kCountRowFields), testing_support::int32Row(ints(in, in.below(kMaxExtent))));
            break;
        default: inputs[in.below(2) == 0 ? 0 : 2] = anyValue(in); break;
    }
}

// A struct holding a struct ... `levels` deep.
Value nestedStruct(size_t levels) {
    Value value = korvan::makeStruct({1, 1}, {});
    for (size_t level = 0; level < levels; ++level) {
        Value outer = korvan::makeStruct({1, 1}, {});
        korvan::setField(outer.get(), 0, "mf", std::move(value));
        value = std::move(outer);
    }
    return value;
}

// A field nested thousands of levels deep, empty with huge extents, or named with hostile bytes.
void mutateHostile(std::vector<Value>& inputs, ByteReader& in) {
    Value& record = inputs[1];
    switch (in.below(4)) {
        case 0: setField(record, pick(in, kFisRecordFieldNames), nestedStruct(size_t{1} << in.below(15))); break;
        case 1: {
            const int32_t huge = std::numeric_limits<int32_t>::max();
            setField(record, pick(in, kFisRecordFieldNames), korvan::makeNumeric(KORVAN_CLASS_SINGLE, {0, huge, huge}));
            break;
        }
        case 2: {
            int32_t k = 0;
            if (HostArray mfs = outputFunctions(record, in, k))
                korvan::setField(mfs, k, "type", testing_support::uint8Row(pick(in, kHostileNames)));
            break;
        }
        default: setField(record, pick(in, kFisRecordFieldNames), korvan::makeChar(pick(in, kHostileNames))); break;
    }
}

}  // namespace

std::string recordCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    FisSpec spec = baseSystem(in);
    for (size_t n = in.below(6); n > 0; --n) mutateDescription(spec, in);
    std::vector<Value> inputs = testing_support::buildInputs(spec);
    for (size_t n = in.below(6); n > 0 && !in.done(); --n) mutateRecord(inputs, in);
    // A marker byte after the mutations adds hostile fields; a marker after those makes one of the call's
    // allocations fail (or every one from it on).
    uint8_t marker = in.byte();
    if (marker == kHostileMarker) {
        for (size_t n = 1 + in.below(3); n > 0; --n) mutateHostile(inputs, in);
        marker = in.byte();
    }
    if (marker != kFailureMarker) return checkedCall(module, inputs);
    const uint8_t choice = in.byte();
    korvan::armAllocationFailure(1 + choice / 2, (choice & 1) != 0);
    std::string problem = checkedCall(module, inputs);
    korvan::disarmAllocationFailure();
    return problem;
}

}  // namespace korvan_fuzz
