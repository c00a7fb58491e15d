// Calls a host function and the installed module through the installed host library.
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
    } catch (const korvan::HostError& raised) {
        std::cout << "module: " << raised.record().identifier << '\n';
        return 0;
    }
    return 1;
}
