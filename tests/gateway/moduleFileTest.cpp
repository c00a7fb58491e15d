// The module file as a file: what it exports, the interface version it asks for, and a second load after
// an unload.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <korvan/host.hpp>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "support/fisBuilder.h"
#include "support/testSupport.h"

namespace {

// Runs nm through the shell and splits each line of its output at whitespace. With --defined-only
// a line reads "address type name", so the third field is the symbol and the first two are
// dropped. The set removes order and duplicates.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
    const std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::set<std::string> names;
    // EXPECT_NE records the failure but does not stop the function, and neither fgets nor pclose
    // may be given a null stream.
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        names.insert(name);
    }
    // pclose returns the exit status of the command. Without this test, an nm that failed would
    // look like a module with no exports.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(ModuleFile, ExportsOnlyItsTwoEntryPoints) {
    EXPECT_EQ(definedDynamicSymbols(KORVAN_MODULE_PATH),
              (std::set<std::string>{"zefFunction", "zeffilerequiredapiversion"}));
}

std::pair<uint32_t, uint32_t> askedVersion(void* library) {
    using VersionQuery = void (*)(uint32_t*, uint32_t*);
    const auto query = reinterpret_cast<VersionQuery>(dlsym(library, "zeffilerequiredapiversion"));
    EXPECT_NE(query, nullptr);
    uint32_t version = 0;
    uint32_t features = 0;
    // The pointer is tested again because EXPECT_NE lets the function go on. If the symbol is not
    // found, the zeros are returned and the caller's comparison fails too.
    if (query != nullptr) query(&version, &features);
    return {version, features};
}

TEST(ModuleFile, AsksForTheSameInterfaceBeforeAndAfterCallsAndCanBeLoadedAgain) {
    // This handle is the test's own reference, released by dlclose at the end, so the version can
    // be asked without going through the host's module loader.
    void* library = dlopen(KORVAN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const std::pair<uint32_t, uint32_t> expected{131643u, 134217728u};
    EXPECT_EQ(askedVersion(library), expected);

    const std::vector<korvan::Value> inputs = testing_support::buildInputs(testing_support::heatingSystem());
    const std::vector<HostArray> handles{inputs[0].get(), inputs[1].get(), inputs[2].get()};
    std::vector<float> first;
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(testing::Message() << "load " << load + 1);
        std::shared_ptr<korvan::LoadedModule> module = korvan::loadModule(KORVAN_MODULE_PATH);
        const std::vector<float> result = korvan::toFloats(korvan::callModule(*module, 1, handles).outputs[0].get());
        // The first load supplies the reference and is compared with itself; the second must
        // reproduce it bit for bit from the same inputs.
        if (load == 0) first = result;
        EXPECT_TRUE(testing_support::sameBits(first, result));
        EXPECT_EQ(askedVersion(library), expected);
        korvan::unloadModule(module);
    }
    dlclose(library);
}

}  // namespace
