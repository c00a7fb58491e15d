#include "codegen/outputMFCache.h"

#include "runtime/dynamicArrayImpl.h"

void initRecord(const StackFrame* frame, MFEntry& entry, const CheckSite* site, bool registerIt) {
    initArray(frame, &entry.type, 2, site, registerIt);
    initArray(frame, &entry.params, 2, site, registerIt);
}

// Newest first, as the cleanup scope lists them when the entry is registered.
void freeRecord(const StackFrame* frame, MFEntry& entry) {
    freeArray(frame, &entry.params);
    freeArray(frame, &entry.type);
}

void initRecord(const StackFrame* frame, MFList*& list, const CheckSite* site, bool registerIt) {
    initArray(frame, &list, 2, site, registerIt);
}

void freeRecord(const StackFrame* frame, MFList*& list) { freeArray(frame, &list); }

KORVAN_INSTANTIATE_ARRAY(MFEntry);
KORVAN_INSTANTIATE_ARRAY(MFList*);
