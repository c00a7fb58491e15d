// Calls a host function and the installed module through the installed host library, then reads a system
// file with the installed front end and runs its first case through the module.
#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/systemFile.h>
#include <korvan/host.hpp>

#include <iostream>

int main() {
    const double factors[2] = {2.5, 4.0};
    const korvan::Value a = korvan::makeDouble({1, 1}, {factors, 1});
    const korvan::Value b = korvan::makeDouble({1, 1}, {factors + 1, 1});
    const HostArray operands[2] = {a.get(), b.get()};
    const std::vector<korvan::Value> product = korvan::callFunction("times", 1, operands);
    std::cout << "times: " << korvan::toDoubles(product.at(0).get()).at(0) << '\n';

    std::shared_ptr<korvan::LoadedModule> module = korvan::loadModule(MODULE_FILE);
    try {
        korvan::callModule(*module, 1, {});
        return 1;
    } catch (const korvan::HostError& raised) {
        std::cout << "module: " << raised.record().identifier << '\n';
    }

    const korvan::frontend::SystemSpec system = korvan::frontend::readSystemFile(SYSTEM_FILE);
    const korvan::frontend::SamplePoints points = korvan::frontend::samplePoints(system);
    korvan::frontend::CaseResult result{1, system.cases.at(0), {}, {}};
    korvan::frontend::evaluateCase(*module, system, korvan::frontend::systemInputs(system, points), result);
    std::cout << "system: " << system.rules.size() << " rules, " << result.implied.size() << " implied values\n";
    return 0;
}
