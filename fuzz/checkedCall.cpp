/*
 * Makes one module call and turns a wrong result, a malformed error, a foreign exception or
 * leftover heap blocks into a line of text, with an empty string for success. checkedCall takes a
 * heap snapshot, calls, then judges the ending with checkResult or raisedProblem and compares the
 * heap last. The two host functions must be registered before a module that calls them by name can
 * reach them.
 */
#include "fuzz/fuzzCases.h"

#include <exception>

namespace korvan_fuzz {

namespace {

std::string checkResult(const korvan::CallResult& result) {
    if (result.outputs.size() != 1) return "the call returned " + std::to_string(result.outputs.size()) + " outputs";
    const HostArray value = result.outputs[0].get();
    if (korvan::classOf(value) != KORVAN_CLASS_SINGLE) return "the result is not single";
    if (korvan::dimsOf(value).size() != 2) return "the result is not a matrix";
    return {};
}

}  // namespace

std::string raisedProblem(const korvan::HostError& error, const std::string& what) {
    const std::string& identifier = error.record().identifier;
    const size_t first = identifier.find(':');
    const size_t second = first == std::string::npos ? first : identifier.find(':', first + 1);
    // For "QUORX:runTime:InvalidArguments" the colons are at 5 and 13 and no third follows, so it
    // passes. "a:b", ":b:c", "a::c", "a:b:" and "a:b:c:d" each fail one of these conditions.
    if (first != 0 && second != std::string::npos && second > first + 1 && second + 1 < identifier.size() &&
        identifier.find(':', second + 1) == std::string::npos)
        return {};
    return what + " raised the malformed identifier '" + identifier + "'";
}

std::string heapProblem(const korvan::HeapStats& before, const std::string& what) {
    const korvan::HeapStats after = korvan::heapStats();
    // Blocks and bytes must both match, since one block swapped for another of a different size
    // keeps the block count equal.
    if (after.liveBlocks == before.liveBlocks && after.liveBytes == before.liveBytes) return {};
    return what + " left " + std::to_string(after.liveBlocks - before.liveBlocks) + " blocks and " +
           std::to_string(after.liveBytes - before.liveBytes) + " bytes behind";
}

void registerHostFunctions() {
    korvan::registerHostFunction("rampmf", [](int32_t, std::span<const HostArray> inputs) {
        if (inputs.size() != 2) throw korvan::FunctionError{"QUORX:runTime:InvalidArguments", {"rampmf"}};
        const std::vector<float> x = korvan::toFloats(inputs[0]);
        const std::vector<float> params = korvan::toFloats(inputs[1]);
        // Empty parameters divide by 1, which avoids reading params[0] from an empty vector.
        const float scale = params.empty() ? 1.0f : params[0];
        std::vector<float> y;
        for (const float v : x) y.push_back(v / scale);
        std::vector<korvan::Value> out;
        out.push_back(korvan::makeSingle({1, static_cast<int32_t>(y.size())}, std::span<const float>(y)));
        return out;
    });
    korvan::registerHostFunction("shapemf", [](int32_t, std::span<const HostArray> inputs) {
        if (inputs.size() != 2) throw korvan::FunctionError{"QUORX:runTime:InvalidArguments", {"shapemf"}};
        // The count ignores the shape: a 2 x 3 second input gives a 1 x 6 row.
        const auto n = static_cast<int32_t>(korvan::numel(inputs[1]));
        std::vector<korvan::Value> out;
        out.push_back(korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {1, n}));
        return out;
    });
}

std::string checkedCall(korvan::LoadedModule& module, const std::vector<korvan::Value>& inputs) {
    // The handles are borrowed, so the values in inputs must outlive the call.
    std::vector<HostArray> handles;
    for (const korvan::Value& input : inputs) handles.push_back(input.get());
    const korvan::HeapStats before = korvan::heapStats();
    std::string problem;
    try {
        // The call's result is a temporary that dies at the end of this statement, so its arrays
        // are gone before heapProblem counts.
        problem = checkResult(korvan::callModule(module, 1, handles));
    } catch (const korvan::HostError& error) {
        problem = raisedProblem(error, "the call");
    } catch (const std::exception& error) {
        problem = std::string("the call threw: ") + error.what();
    } catch (...) {
        problem = "the call threw an exception of unknown type";
    }
    return problem.empty() ? heapProblem(before, "the call") : problem;
}

}  // namespace korvan_fuzz
