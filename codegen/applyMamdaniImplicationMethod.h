// The Mamdani implication: each rule's output set limited by its firing strength.
#pragma once

#include "codegen/fisRecord.h"

enum class ImplicationMethod { Minimum, Product, HostFunction };

// Sizes out to orrSize and writes column (o - 1) * numRules + r for every output o and rule r.
void applyMamdaniImplicationMethod(const StackFrame* frame, DynamicArray<float>* antecedentOutputs, FisRecord* fis,
                                   DynamicArray<float>* outputSamplePoints, DynamicArray<float>* out);

// Applies one method over all outputs and rules, reading membership values from the cache.
void applyImplication(const StackFrame* frame, ImplicationMethod method, DynamicArray<float>* antecedentOutputs,
                      FisRecord* fis, DynamicArray<float>* cache, DynamicArray<float>* out);
