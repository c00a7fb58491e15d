// Validation and copy of the host's 29-field record into a FisRecord.
#pragma once

#include "codegen/fisRecord.h"

void importFisRecord(const StackFrame* frame, HostArray value, const ValuePath* path, FisRecord* record);
