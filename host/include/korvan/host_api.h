/*
 * The host's C interface: everything a loaded module may call.
 *
 * Handle-first, small and append-only: identifiers, enums and record layouts are only ever extended at
 * the end. Every operation is tagged with the errors it can raise:
 *   never  - returns normally whatever its arguments;
 *   oom    - raises QUORX:runTime:OutOfMemory only;
 *   listed - raises the identifiers given;
 *   any    - calls a host function by name, which may raise anything.
 * A raising operation records the error in the call's context, frees every array registered in the open
 * cleanup scopes (innermost scope first), then calls the module's error callback, which must not return.
 */
#ifndef KORVAN_HOST_API_H
#define KORVAN_HOST_API_H

#include <math.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define KORVAN_API __attribute__((visibility("default")))
#define KORVAN_NORETURN __attribute__((noreturn))

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version this host serves; a module must ask for exactly this one. */
#define KORVAN_INTERFACE_VERSION 131643u

typedef struct KorvanContext* HostContext;
typedef struct KorvanValue* HostArray;

/* Class codes of host values; also the kind codes of typed error arguments (12 int32, 4 text). */
enum KorvanClass {
    KORVAN_CLASS_UNKNOWN = 0,
    KORVAN_CLASS_STRUCT = 2,
    KORVAN_CLASS_LOGICAL = 3,
    KORVAN_CLASS_CHAR = 4,
    KORVAN_CLASS_DOUBLE = 6,
    KORVAN_CLASS_SINGLE = 7,
    KORVAN_CLASS_UINT8 = 9,
    KORVAN_CLASS_INT32 = 12
};

/* Site records: constant data, one per source position. */
typedef struct StackSite {
    int32_t line;
    const char* functionName;
    const char* sourceFile;
} StackSite;

typedef struct CheckSite {
    int32_t line;
    int32_t column;
    const char* functionName;
    const char* sourceFile;
} CheckSite;

typedef struct BoundsCheckSite {
    int32_t first;
    int32_t last;
    int32_t line;
    int32_t column;
    const char* arrayName;
    const char* functionName;
    const char* sourceFile;
    int32_t checkKind;
} BoundsCheckSite;

typedef struct ValueCheckSite {
    int32_t line;
    int32_t column;
    const char* functionName;
    const char* sourceFile;
    int32_t checkKind;
} ValueCheckSite;

typedef struct ExtentCheckSite {
    int32_t dimension;
    int32_t line;
    int32_t column;
    const char* functionName;
    const char* sourceFile;
} ExtentCheckSite;

/* One active function: the call through which it was entered, the call's context, its caller. */
typedef struct StackFrame {
    const StackSite* site;
    HostContext context;
    const struct StackFrame* previous;
} StackFrame;

/* The name of a value under validation, for the messages of check errors. */
typedef struct ValuePath {
    const char* identifier;
    const struct ValuePath* parent;
    bool parentIsCell;
} ValuePath;

/* The module record handed to createRootContext and exitTimeCleanup. */
typedef struct HostModuleInfo {
    bool initialized;
    bool terminated;
    uint32_t interfaceVersion;
    void* reserved1;
    const char* functionName;
    void* reserved2;
    bool persistent;
    uint32_t buildSignature[4];
    void* reserved3;
} HostModuleInfo;

typedef void (*HostErrorCallback)(void);
typedef void (*HostFreeCallback)(const StackFrame* frame, void* slot);
typedef void (*HostUnloadCallback)(void);

/* ---- Runtime: contexts, cleanup scopes, heap, errors, checks ---- */

/* never */
KORVAN_API void createRootContext(HostContext* slot, HostModuleInfo* module, void* reserved, int32_t depth,
                                  HostErrorCallback onError, const char* encoding, bool ownsThread);
/* never */
KORVAN_API void destroyRootContext(HostContext* slot);
/* never */
KORVAN_API void enterRuntimeStack(const StackFrame* root);
/* never */
KORVAN_API void clearAllocCount(const StackFrame* frame, bool flag, int32_t count, void* reserved);
/* never */
KORVAN_API void exitTimeCleanup(HostModuleInfo* module);
/* never */
KORVAN_API void registerAtExit(HostUnloadCallback onUnload);
/* never: stores count result handles into the caller's output slots */
KORVAN_API void returnArrays(int32_t count, HostArray* outputs, HostArray* results);
/* never: frees what a failed call left registered and releases the context */
KORVAN_API void cleanupOnException(HostContext context);

/* never */
KORVAN_API void heapRefEnter(const StackFrame* frame);
/* never */
KORVAN_API void heapRefLeave(const StackFrame* frame);
/* never: on unwind the host calls onFree(frame, slot) */
KORVAN_API void heapRefPushArray(const StackFrame* frame, bool isArray, void* slot, HostFreeCallback onFree,
                                 void* reserved1, void* reserved2, void* reserved3);
/* never: unregisters slot from the innermost scope holding it; a slot never pushed is ignored */
KORVAN_API void heapRefRemove(const StackFrame* frame, void* slot);

/* never: null when memory is exhausted (or an armed failure fires) */
KORVAN_API void* hostMalloc(size_t bytes);
/* never: zero-filled; null on failure or when count * size overflows */
KORVAN_API void* hostCalloc(size_t count, size_t size);
/* never: null is ignored */
KORVAN_API void hostFree(void* block);
/* never: null on failure */
KORVAN_API void* allocArrayHeader(size_t bytes);
/* never */
KORVAN_API void freeArrayHeader(void* header);

/* listed: identifier. Items after argCount: 12 then an int32, or 4 then a length (int32) and characters. */
KORVAN_API KORVAN_NORETURN void raiseErrorText(const StackFrame* frame, const char* identifier, int32_t argCount, ...);
/* listed: messageId */
KORVAN_API KORVAN_NORETURN void raiseErrorId(const StackFrame* frame, const CheckSite* site, const char* messageId,
                                             const char* reasonId, int32_t argCount, ...);
/* listed: QUORX:runTime:OutOfMemory. Allocates nothing. */
KORVAN_API KORVAN_NORETURN void heapAllocationError(const CheckSite* site, const StackFrame* frame);
/* listed: QUORX:runTime:SizeOverflow when the product exceeds 2147483647 */
KORVAN_API uint32_t checkedSizeMul(uint32_t a, uint32_t b, const CheckSite* site, const StackFrame* frame);
/* listed: QUORX:runTime:IndexOutOfBounds (index, low, high); raises whenever called */
KORVAN_API KORVAN_NORETURN void dynamicBoundsCheck(int32_t index, int32_t low, int32_t high,
                                                   const BoundsCheckSite* site, const StackFrame* frame);
/* listed: QUORX:runTime:NonNegativeSize; raises whenever called */
KORVAN_API KORVAN_NORETURN void nonNegativeCheck(double value, const ValueCheckSite* site, const StackFrame* frame);
/* listed: QUORX:runTime:NonIntegerSize; raises whenever called */
KORVAN_API KORVAN_NORETURN void integerCheck(double value, const ValueCheckSite* site, const StackFrame* frame);
/* listed: QUORX:runTime:SubAssignSizeMismatch (both size vectors) unless the two size vectors are equal */
KORVAN_API void subAssignSizeCheck(const int32_t* sizeA, int32_t lengthA, const int32_t* sizeB, int32_t lengthB,
                                   const ExtentCheckSite* site, const StackFrame* frame);

/* ---- Values ---- */

/* never: another reference to the same value */
KORVAN_API HostArray aliasArray(HostArray value);
/* never: a reference that outlives scopes; released with destroyArray like any other */
KORVAN_API HostArray aliasPersistent(HostArray value);
/* never: releases the reference in *slot and empties the slot; an empty slot is ignored */
KORVAN_API void destroyArray(HostArray* slot);
/* never: the slot takes over the reference */
KORVAN_API void assignArray(HostArray* slot, HostArray value);

/* listed: QUORX:runTime:ClassMismatch, QUORX:runTime:SizeMismatch. dimensionCount 0 means a scalar. */
KORVAN_API void checkBuiltIn(const StackFrame* frame, const ValuePath* path, HostArray value, const char* className,
                             bool isComplex, int32_t dimensionCount, const int32_t* extents);
/* listed: as checkBuiltIn. upperBounds -1 is unbounded; a dimension whose flag is false must equal its bound. */
KORVAN_API void checkVarSizeBuiltIn(const StackFrame* frame, const ValuePath* path, HostArray value,
                                    const char* className, bool isComplex, int32_t dimensionCount,
                                    const int32_t* upperBounds, const bool* isVariable, int32_t* outExtents);
/* listed: ClassMismatch, SizeMismatch, QUORX:runTime:FieldMismatch */
KORVAN_API void checkStruct(const StackFrame* frame, const ValuePath* path, HostArray value, int32_t fieldCount,
                            const char* const* fieldNames, int32_t dimensionCount, const int32_t* extents);
/* listed: as checkStruct */
KORVAN_API void checkVarSizeStruct(const StackFrame* frame, const ValuePath* path, HostArray value, int32_t fieldCount,
                                   const char* const* fieldNames, int32_t dimensionCount, const int32_t* upperBounds,
                                   const bool* isVariable, int32_t* outExtents);
/* listed: FieldMismatch, IndexOutOfBounds. The name decides; the value belongs to the host. */
KORVAN_API HostArray getField(const StackFrame* frame, HostArray value, int32_t elementIndex, int32_t fieldIndex,
                              const char* fieldName);
/* listed: ClassMismatch when elementBytes does not match the value's class */
KORVAN_API void importArray(const StackFrame* frame, HostArray value, void* destination, int32_t elementBytes,
                            bool isComplex);
/* never: the elements, owned by the host; null for an empty value */
KORVAN_API void* getData(HostArray value);
/* never: the value takes over block, which came from hostMalloc */
KORVAN_API void setData(HostArray value, void* block);
/* oom */
KORVAN_API HostArray createNumericArray(int32_t dimensionCount, const int32_t* extents, int32_t classCode,
                                        int32_t complexity);
/* never */
KORVAN_API void setDimensions(HostArray value, const int32_t* extents, int32_t dimensionCount);
/* oom */
KORVAN_API HostArray createCharArray(int32_t dimensionCount, const int32_t* extents);
/* never */
KORVAN_API void initCharArray(const StackFrame* frame, int32_t length, HostArray value, const char* characters);
/* oom */
KORVAN_API HostArray createDoubleScalar(double value);
/* listed: ClassMismatch, naming the value "<output of feval>" (what the module converts is a host
   function's output), for anything not numeric or logical. Returns a new reference. */
KORVAN_API HostArray coerceToClass(HostArray value, const char* className);
/* any: calls the host function name; consumes the inputs; returns the first output as a new reference */
KORVAN_API HostArray callHostFunction(const StackFrame* frame, int32_t outputCount, HostArray* outputs,
                                      int32_t inputCount, HostArray* inputs, const char* functionName, bool catchErrors,
                                      const CheckSite* site);

/* ---- Scalar math: the C library's single-precision functions, never raising ---- */

static inline float scalarExp(float x) { return expf(x); }
static inline float scalarPower(float x, float y) { return powf(x, y); }
static inline float scalarAbs(float x) { return fabsf(x); }
static inline float scalarRound(float x) { return roundf(x); }
static inline bool scalarIsNaN(float x) { return isnan(x); }
static inline double scalarFloorDouble(double x) { return floor(x); }
/* b when b < a or a is NaN, else a: a NaN operand yields the other; min(-0, +0) yields its first operand */
static inline float scalarMin(float a, float b) { return (b < a || isnan(a)) ? b : a; }

#ifdef __cplusplus
}
#endif

#endif
