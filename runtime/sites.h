// Site records, written where they are used: each macro stands inside the call (or the check) it
// describes and yields a pointer to a constant record stamped with that line, so an error's stack names
// the line of the call itself. Records carry no static bounds (-1, -1), an empty array name, column 0
// and, for bounds checks, check kind 0.
#pragma once

#include "runtime/hostInterface.h"

// A constant record of Type made once for the position where the macro stands.
#define KORVAN_SITE_RECORD(Type, ...)                  \
    ([]() noexcept -> const Type* {                    \
        static constexpr Type korvanSite{__VA_ARGS__}; \
        return &korvanSite;                            \
    }())

// How a value check reports its value: as an integer test or as a sign test.
enum ValueCheckKind : int32_t { kIntegerValueCheck = 1, kNonNegativeValueCheck = 4 };

#define KORVAN_STACK_AT(function, file) KORVAN_SITE_RECORD(StackSite, __LINE__, function, file)
#define KORVAN_CHECK_AT(function, file) KORVAN_SITE_RECORD(CheckSite, __LINE__, 0, function, file)
#define KORVAN_BOUNDS_AT(function, file) KORVAN_SITE_RECORD(BoundsCheckSite, -1, -1, __LINE__, 0, "", function, file, 0)
#define KORVAN_NONNEGATIVE_AT(function, file) \
    KORVAN_SITE_RECORD(ValueCheckSite, __LINE__, 0, function, file, kNonNegativeValueCheck)
#define KORVAN_INTEGER_AT(function, file) \
    KORVAN_SITE_RECORD(ValueCheckSite, __LINE__, 0, function, file, kIntegerValueCheck)
#define KORVAN_EXTENT_AT(function, file) KORVAN_SITE_RECORD(ExtentCheckSite, -1, __LINE__, 0, function, file)
