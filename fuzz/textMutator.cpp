// A mutator for the JSON and CSV targets: mostly libFuzzer's own byte mutations (with the target's
// dictionary), and now and then a change of structure that byte mutations rarely make: a stretch wrapped in
// thousands of levels of nesting, a stretch repeated into a huge count (and so duplicate keys), a number
// replaced by an edge case, a name given bytes that are not fit to print or not UTF-8.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

struct Nesting {
    std::string_view open;
    std::string_view close;
};

constexpr std::array<Nesting, 5> kNestings{{{"[", "]"},
                                            {"{\"a\":", "}"},
                                            {"[{\"a\":", "}]"},
                                            {"{\"class\":\"struct\",\"size\":[1,1],\"data\":[{\"f\":", "}]}"},
                                            {"{\"data\":[", "]}"}}};

constexpr std::array<std::string_view, 24> kNumbers{"-0",
                                                    "-0.0",
                                                    "1e39",
                                                    "-1e39",
                                                    "1e-46",
                                                    "1e400",
                                                    "0x1p-149",
                                                    "0x1p-150",
                                                    "0x1.fffffep127",
                                                    "0x1p128",
                                                    "0x1.0000001p0",
                                                    "\"NaN\"",
                                                    "\"-Inf\"",
                                                    "\"0x1p-1\"",
                                                    "4294967296",
                                                    "2147483648",
                                                    "-2147483649",
                                                    "1e308",
                                                    "-1e30",
                                                    "3e38",
                                                    "-3e38",
                                                    "1000000",
                                                    "18446744073709551616",
                                                    "1e-400"};

// Raw bytes for the CSV reader and the JSON syntax errors, escapes for the names JSON readers accept.
constexpr std::array<std::string_view, 18> kNameBytes{
    "\xc3",    "\xe2\x82", "\xef\xbf\xbe", "\xed\xa0\x80",     "\x01",    "\x1b[31m",
    "\x7f",    "]]>",      "<&\"'>",       "\xf4\x90\x80\x80", "\\u0000", "\\u0001",
    "\\u001b", "\\u007f",  "\\uFFFE",      "\\uFFFF",          "\\ud800", "\\u00e9\\u0301"};

std::string_view text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// The end of the JSON string starting at `start`, or npos.
size_t stringEnd(std::string_view all, size_t start) {
    for (size_t i = start + 1; i < all.size(); ++i) {
        if (all[i] == '\\')
            ++i;
        else if (all[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

// The end of the JSON element starting at `start` (a value, or a member "key": value), or npos.
size_t elementEnd(std::string_view all, size_t start) {
    if (start >= all.size()) return std::string_view::npos;
    if (all[start] == '"') {
        const size_t end = stringEnd(all, start);
        if (end == std::string_view::npos || end >= all.size() || all[end] != ':') return end;
        const size_t value = all.find_first_not_of(" \t\r\n", end + 1);
        return value == std::string_view::npos ? value : elementEnd(all, value);
    }
    if (all[start] != '[' && all[start] != '{') {
        const size_t end = all.find_first_of(",]}: \t\r\n", start);
        return end == start ? std::string_view::npos : std::min(end, all.size());
    }
    size_t depth = 0;
    for (size_t i = start; i < all.size(); ++i) {
        if (all[i] == '"') {
            i = stringEnd(all, i);
            if (i == std::string_view::npos) return i;
            --i;
        } else if (all[i] == '[' || all[i] == '{') {
            ++depth;
        } else if ((all[i] == ']' || all[i] == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Where the elements of the input start: a value after "[", ",", ":" or at the start, or a member's key.
std::vector<size_t> elementStarts(std::string_view all) {
    std::vector<size_t> starts;
    char previous = ',';
    for (size_t i = 0; i < all.size(); ++i) {
        const char ch = all[i];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
        if (previous == ',' || previous == '[' || previous == ':' || previous == '{') starts.push_back(i);
        if (ch == '"') {
            const size_t end = stringEnd(all, i);
            if (end == std::string_view::npos) break;
            i = end - 1;
        }
        previous = ch;
    }
    return starts;
}

// An element of the input, [from, to): a random one whose end is found, or the whole input.
void pickElement(std::string_view all, std::minstd_rand& random, size_t& from, size_t& to) {
    from = 0;
    to = all.size();
    const std::vector<size_t> starts = elementStarts(all);
    for (size_t tries = 0; tries < 8 && !starts.empty(); ++tries) {
        const size_t start = starts[random() % starts.size()];
        const size_t end = elementEnd(all, start);
        if (end == std::string_view::npos) continue;
        from = start;
        to = end;
        return;
    }
}

// The input with [from, to) replaced by `middle`, if it fits.
size_t replaced(uint8_t* data, size_t size, size_t maxSize, size_t from, size_t to, const std::string& middle) {
    const size_t result = size - (to - from) + middle.size();
    if (result > maxSize) return 0;
    std::string out(text(data, from));
    out += middle;
    out += text(data + to, size - to);
    std::memcpy(data, out.data(), out.size());
    return result;
}

size_t nest(uint8_t* data, size_t size, size_t maxSize, size_t from, size_t to, std::minstd_rand& random) {
    const Nesting& nesting = kNestings[random() % kNestings.size()];
    const size_t room = maxSize - size;
    const size_t levels =
        std::min<size_t>(size_t{1} << (random() % 16), room / (nesting.open.size() + nesting.close.size()));
    if (levels == 0) return 0;
    std::string middle;
    for (size_t i = 0; i < levels; ++i) middle += nesting.open;
    middle += text(data + from, to - from);
    for (size_t i = 0; i < levels; ++i) middle += nesting.close;
    return replaced(data, size, maxSize, from, to, middle);
}

size_t repeat(uint8_t* data, size_t size, size_t maxSize, size_t from, size_t to, std::minstd_rand& random) {
    const std::string_view stretch = text(data + from, to - from);
    if (stretch.empty()) return 0;
    const size_t copies = std::min<size_t>(size_t{1} << (random() % 17), (maxSize - size) / (stretch.size() + 1));
    std::string middle(stretch);
    for (size_t i = 0; i < copies; ++i) (middle += ',') += stretch;
    return replaced(data, size, maxSize, from, to, middle);
}

// The number at or after `from` replaced by an edge case, or one inserted there.
size_t edgeNumber(uint8_t* data, size_t size, size_t maxSize, size_t from, std::minstd_rand& random) {
    const std::string_view all = text(data, size);
    const size_t start = std::min(all.find_first_of("-0123456789", from), size);
    const size_t end = std::min(all.find_first_not_of("+-.0123456789eExXpPabcdefABCDEF", start), size);
    return replaced(data, size, maxSize, start, end, std::string(kNumbers[random() % kNumbers.size()]));
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand random(seed);
    if (size == 0 || random() % 8 != 0) return LLVMFuzzerMutate(data, size, maxSize);
    size_t from = 0;
    size_t to = 0;
    pickElement(text(data, size), random, from, to);
    size_t result = 0;
    switch (random() % 4) {
        case 0: result = nest(data, size, maxSize, from, to, random); break;
        case 1: result = repeat(data, size, maxSize, from, to, random); break;
        case 2: result = edgeNumber(data, size, maxSize, from, random); break;
        default:
            result = replaced(data, size, maxSize, from, from, std::string(kNameBytes[random() % kNameBytes.size()]));
            break;
    }
    return result != 0 ? result : LLVMFuzzerMutate(data, size, maxSize);
}
