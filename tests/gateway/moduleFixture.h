// Calls through the loaded module file, the way a host front end makes them.
#pragma once

#include <korvan/host.hpp>

#include <memory>
#include <vector>

#include "support/testSupport.h"

namespace gateway_tests {

class ModuleTest : public testing_support::HeapBalanced {
protected:
    static void SetUpTestSuite() { module_ = korvan::loadModule(KORVAN_MODULE_PATH); }
    static void TearDownTestSuite() { korvan::unloadModule(module_); }

    static korvan::CallResult call(const std::vector<korvan::Value>& inputs, int32_t outputCount = 1) {
        std::vector<HostArray> handles;
        for (const korvan::Value& input : inputs) handles.push_back(input.get());
        return korvan::callModule(*module_, outputCount, handles);
    }

    // The error the call raises; a failure when it returns instead.
    static korvan::ErrorRecord raised(const std::vector<korvan::Value>& inputs, int32_t outputCount = 1) {
        try {
            call(inputs, outputCount);
        } catch (const korvan::HostError& error) {
            return error.record();
        }
        ADD_FAILURE() << "the call returned";
        return {};
    }

    static inline std::shared_ptr<korvan::LoadedModule> module_;
};

}  // namespace gateway_tests
