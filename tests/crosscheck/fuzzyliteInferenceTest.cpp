// `korvan run --inputs` against fuzzylite's Engine::process: the same system file drives both (the
// translator of tests/support builds the engine), a grid of crisp inputs goes through both, and each
// case's firing strengths and crisp outputs must agree within the bounds of crosscheck/acceptedRange.h.
// The variants cover tipper-like and 49-rule systems, every shape, and/or min, prod, max and probor,
// implication min and prod, aggregation max, sum and probor, each defuzzifier, weights and "not".
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "crosscheck/caseComparison.h"
#include "crosscheck/crosscheckSystems.h"
#include "support/programRun.h"

namespace {

using crosscheck::describe;
using crosscheck::variants;

bool korvanEvaluatesCrispInputs() {
    return testing_support::runProgram(KORVAN_EXECUTABLE, "run --help").out.find("--inputs") != std::string::npos;
}

TEST(FuzzyliteInference, KorvanRunAgreesWithEngineProcess) {
    if (!korvanEvaluatesCrispInputs()) GTEST_SKIP() << "this korvan run does not evaluate crisp inputs";
    for (size_t v = 0; v < variants().size(); ++v) {
        const std::string path = crosscheck::variantFile(variants()[v], v);
        SCOPED_TRACE(describe(variants()[v]));
        crosscheck::Tally tally;
        crosscheck::compareRunWithPeer(crosscheck::prepare(path), path, KORVAN_EXECUTABLE, tally);
        std::cout << describe(variants()[v]) << ": " << crosscheck::tallyText(tally) << "\n";
    }
}

}  // namespace
