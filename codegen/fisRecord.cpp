#include "codegen/fisRecord.h"

#include "runtime/dynamicArrayImpl.h"

void initRecord(const StackFrame* frame, MFRecord& record, const CheckSite* site, bool registerIt) {
    initArray(frame, &record.type, 2, site, registerIt);
    initArray(frame, &record.params, 2, site, registerIt);
}

void freeRecord(const StackFrame* frame, MFRecord& record) {
    freeArray(frame, &record.params);
    freeArray(frame, &record.type);
}

void initRecord(const StackFrame* frame, VarMFRecord& record, const CheckSite* site, bool registerIt) {
    initArray(frame, &record.mf, 2, site, registerIt);
}

void freeRecord(const StackFrame* frame, VarMFRecord& record) { freeArray(frame, &record.mf); }

KORVAN_INSTANTIATE_ARRAY(MFRecord);
KORVAN_INSTANTIATE_ARRAY(VarMFRecord);

void initFisRecord(const StackFrame* frame, FisRecord* record, const CheckSite* site) {
    initArray(frame, &record->type, 2, site, true);
    initArray(frame, &record->andMethod, 2, site, true);
    initArray(frame, &record->orMethod, 2, site, true);
    initArray(frame, &record->defuzzMethod, 2, site, true);
    initArray(frame, &record->impMethod, 2, site, true);
    initArray(frame, &record->aggMethod, 2, site, true);
    initArray(frame, &record->inputRange, 2, site, true);
    initArray(frame, &record->outputRange, 2, site, true);
    initArray(frame, &record->inputMF, 2, site, true);
    initArray(frame, &record->outputMF, 2, site, true);
    initArray(frame, &record->antecedent, 2, site, true);
    initArray(frame, &record->consequent, 2, site, true);
    initArray(frame, &record->connection, 1, site, true);
    initArray(frame, &record->weight, 1, site, true);
    initArray(frame, &record->numInputMFs, 2, site, true);
    initArray(frame, &record->numCumInputMFs, 2, site, true);
    initArray(frame, &record->numOutputMFs, 2, site, true);
    initArray(frame, &record->numCumOutputMFs, 2, site, true);
    initArray(frame, &record->outputSamplePoints, 2, site, true);
}

// In the order the arrays were made: freed newest first, a medium call took a quarter longer (the host
// then hands the blocks out in another order to the next call).
void freeFisRecord(const StackFrame* frame, FisRecord* record) {
    freeArray(frame, &record->type);
    freeArray(frame, &record->andMethod);
    freeArray(frame, &record->orMethod);
    freeArray(frame, &record->defuzzMethod);
    freeArray(frame, &record->impMethod);
    freeArray(frame, &record->aggMethod);
    freeArray(frame, &record->inputRange);
    freeArray(frame, &record->outputRange);
    freeArray(frame, &record->inputMF);
    freeArray(frame, &record->outputMF);
    freeArray(frame, &record->antecedent);
    freeArray(frame, &record->consequent);
    freeArray(frame, &record->connection);
    freeArray(frame, &record->weight);
    freeArray(frame, &record->numInputMFs);
    freeArray(frame, &record->numCumInputMFs);
    freeArray(frame, &record->numOutputMFs);
    freeArray(frame, &record->numCumOutputMFs);
    freeArray(frame, &record->outputSamplePoints);
}
