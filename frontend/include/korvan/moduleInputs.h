// The module's inputs, for programs that call it directly with korvan::callModule (korvan::System does it
// for you). The module takes three inputs and returns one output:
//
//   1. antecedentOutputs  single, numRules x 1 (any one-dimensional shape): the rules' firing strengths.
//   2. fis                a 1 x 1 struct, the inference-system record, with exactly these 29 fields in this
//                         order (uint8 rows hold character codes; "not read" fields are checked for their
//                         class and shape and carried, but do not change the result):
//        1 type                uint8 1 x n     the system's type name, "mamdani"; not read
//        2 andMethod           uint8 1 x n     the and method's name; not read
//        3 orMethod            uint8 1 x n     the or method's name; not read
//        4 defuzzMethod        uint8 1 x n     the defuzzification method's name; not read
//        5 impMethod           uint8 1 x n     the implication: "min", "prod" or a host function's name
//        6 aggMethod           uint8 1 x n     the aggregation method's name; not read
//        7 inputRange          single n x 2    one row [low, high] per input; not read
//        8 outputRange         single n x 2    one row [low, high] per output; not read
//        9 inputMF             struct 1 x n    the inputs, fields mf and origNumMF (below); not read
//       10 outputMF            struct 1 x n    the outputs, fields mf and origNumMF (below)
//       11 antecedent          single n x n    rules x inputs: 0 none, k function k, -k its complement; not read
//       12 consequent          single n x n    rules x outputs: 0 no set, k function k, -k its complement
//       13 connection          single n        per rule, 1 "and" or 2 "or"; not read
//       14 weight              single n        per rule; not read
//       15 numSamples          int32 scalar    the sample points per output
//       16 numInputs           int32 scalar    not read
//       17 numOutputs          int32 scalar    the number of outputs
//       18 numRules            int32 scalar    the number of rules
//       19 numInputMFs         int32 1 x n     functions per input; not read
//       20 numCumInputMFs      int32 1 x n     running totals of numInputMFs, from 0; not read
//       21 numOutputMFs        int32 1 x n     functions per output
//       22 numCumOutputMFs     int32 1 x n     entry o: the functions of the outputs before o
//       23 outputSamplePoints  single n x n    the sample points as the third input holds them; not read
//       24 orrSize             int32 1 x 2     the result's size: [numSamples, numRules * numOutputs]
//       25 aggSize             int32 1 x 2     [numSamples, numOutputs]; not read
//       26 irrSize             int32 1 x 2     [numRules, numInputs]; not read
//       27 rfsSize             int32 1 x 2     [numRules, 1]; not read
//       28 sumSize             int32 1 x 2     [1, numOutputs]; not read
//       29 inputSorvelSetType  int32 scalar    1; not read
//      A variable (an element of inputMF or outputMF) has the fields mf (struct 1 x n, its membership
//      functions) and origNumMF (int32 scalar, how many leading elements of mf count). A membership
//      function has the fields type (uint8 1 x n, a shape such as "trimf" or a host function's name),
//      origTypeLength (int32, how many leading codes of type form the name), params (single 1 x n) and
//      origParamLength (int32, how many leading params count).
//   3. outputSamplePoints single numOutputs x numSamples: row o holds output o's sample points.
//
// The result is a single numSamples x (numRules * numOutputs) matrix: column o * numRules + r holds rule r's
// implied set for output o (counting from 0), its consequent's function at the sample points limited by
// the rule's strength, and 0 where the rule names no set for the output.
#pragma once

#include <korvan/system.h>

#include <korvan/host.hpp>

#include <span>
#include <vector>

namespace korvan {

// The three inputs for one case of firing strengths (one per rule), in order, as System derives them.
std::vector<Value> moduleCallInputs(const System& system, std::span<const float> strengths);

}  // namespace korvan
