/*
 * Builds the inputs of a module call in order: the strengths, copied into a value, then the
 * system's fis and samplePointMatrix.
 */
#include <korvan/moduleInputs.h>

namespace korvan {

std::vector<Value> moduleCallInputs(const System& system, std::span<const float> strengths) {
    std::vector<Value> inputs;
    inputs.push_back(frontend::buildStrengths(std::vector<float>(strengths.begin(), strengths.end())));
    inputs.push_back(system.moduleInputs().fis);
    inputs.push_back(system.moduleInputs().samplePointMatrix);
    return inputs;
}

}  // namespace korvan
