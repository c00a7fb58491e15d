#include "codegen/outputMFCache.h"

#include "runtime/dynamicArrayImpl.h"

// An entry is made zeroed in its list's block and holds nothing to free.
void initRecord(const StackFrame*, MFEntry&, const CheckSite*) {}

void freeRecord(const StackFrame*, MFEntry&) {}

void initRecord(const StackFrame* frame, MFList*& list, const CheckSite* site) {
    initArray(frame, &list, 2, site, false);
}

void freeRecord(const StackFrame* frame, MFList*& list) { freeArray(frame, &list); }

KORVAN_INSTANTIATE_ARRAY(MFEntry);
KORVAN_INSTANTIATE_ARRAY(MFList*);
