// Raising through a context: what is recorded, the order in which cleanup scopes are freed, and that
// reporting out-of-memory allocates nothing.
#include "support/testSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Constant initialisation makes the counter usable before any dynamic initialiser of the process
// allocates. Only the difference between two readings has a meaning, since the test framework
// allocates too.
std::atomic<int64_t> operatorNewCalls{0};

}  // namespace

// Counts every allocation of the process, the host's own bookkeeping included.
[[gnu::noinline]] void* operator new(size_t bytes) {
    operatorNewCalls.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which here would look like a failure, so a request for zero bytes
    // asks for one.
    if (void* block = std::malloc(bytes != 0 ? bytes : 1)) return block;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both the plain and the sized delete
// must give it back with free.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace {

using korvan::Argument;
using korvan::ErrorRecord;
using testing_support::expectRaise;

// The line numbers and function names of the three sites all differ, so an entry such as
// "inner@17" can have come from one site only.
const StackSite callerSite{41, "outer", "src/outer"};
const StackSite innerSite{17, "inner", "src/inner"};
const CheckSite raiseSite{9, 3, "innermost", "src/innermost"};

// Flattens the stack to "function@line" texts, in recorded order, so that one comparison checks
// names, lines and order together.
std::vector<std::string> stackFunctions(const ErrorRecord& record) {
    std::vector<std::string> names;
    for (const auto& entry : record.stack) names.push_back(entry.function + "@" + std::to_string(entry.line));
    return names;
}

class Raise : public testing_support::HeapBalanced {};

TEST_F(Raise, RecordsIdentifierTypedArgumentsMessageAndFramesInnermostFirst) {
    const ErrorRecord record = expectRaise("Tovik:toolbox:int_forloop_overflow", [](const StackFrame* root) {
        // A frame points to its caller's frame, and the chain is followed from the innermost one
        // at the raise. Both frames are locals of the lambda and so are still alive while the
        // error is recorded.
        const StackFrame outer{&callerSite, root->context, root};
        const StackFrame inner{&innerSite, root->context, &outer};
        // The 3 counts the values after it: 4, 5 and the text. The 5 is the length of the text, so
        // only "int32" of "int32 and more" is recorded, and no terminator is needed at that point.
        raiseErrorId(&inner, &raiseSite, "Tovik:toolbox:int_forloop_overflow", "Tovik:toolbox:int_forloop_overflow", 3,
                     4, 5, "int32 and more");
    });
    EXPECT_EQ(record.arguments, std::vector<Argument>{std::string("int32")}) << "the length decides";
    EXPECT_EQ(record.message, "The loop bound is the largest int32 value, so the loop counter would overflow.");
    // The first entry comes from the check site given to the raise, the other two from the frame
    // chain. The root frame adds no entry.
    EXPECT_EQ(stackFunctions(record), (std::vector<std::string>{"innermost@9", "inner@17", "outer@41"}));
    // Fatal, because the lines below index the vector.
    ASSERT_EQ(record.stack.size(), 3u);
    EXPECT_EQ(record.stack[0].file, "src/innermost");
    EXPECT_EQ(record.stack[2].file, "src/outer");
}

TEST_F(Raise, TextRaiseHasNoRaisingSiteOnlyTheChain) {
    const ErrorRecord record = expectRaise("QUORX:runTime:WrongNumberOfInputs", [](const StackFrame* root) {
        const StackFrame entry{&callerSite, root->context, root};
        // Five values follow the count: 12 stands before the integer 3, and 4 before the length 29
        // and a text of 29 characters. No check site is passed, so the stack starts at the calling
        // frame, outer@41.
        raiseErrorText(&entry, "QUORX:runTime:WrongNumberOfInputs", 5, 12, 3, 4, 29, "applyMamdaniImplicationMethod");
    });
    EXPECT_EQ(record.arguments, (std::vector<Argument>{int32_t{3}, std::string("applyMamdaniImplicationMethod")}));
    EXPECT_EQ(record.message, "The function applyMamdaniImplicationMethod takes exactly 3 inputs.");
    EXPECT_EQ(stackFunctions(record), std::vector<std::string>{"outer@41"});
}

// One row of the table: a raising call and the record it must leave. The std::function lets
// lambdas of different types share one vector.
struct HostRaiseCase {
    const char* name;
    std::function<void(const StackFrame*)> raiseIt;
    const char* identifier;
    std::vector<Argument> arguments;
    const char* message;
};

TEST_F(Raise, EachHostCheckRaisesItsIdentifierWithItsArgumentsAtItsSite) {
    // Static storage lets the lambdas below use these sites and extents without capturing them.
    static const BoundsCheckSite bounds{-1, -1, 12, 5, "", "boundsUser", "src/b", 0};
    static const ValueCheckSite nonNegative{13, 2, "sizeUser", "src/s", 4};
    static const ValueCheckSite integral{14, 2, "sizeUser", "src/s", 1};
    static const ExtentCheckSite extents{-1, 15, 1, "sliceUser", "src/e"};
    static const int32_t oneByThree[] = {1, 3}, oneByFour[] = {1, 4};
    // NaN is refused by the non-negative check just as a negative size is. The overflow row misses
    // by one: 65536 * 32768 = 2147483648, and the largest count allowed is 2147483647.
    const std::vector<HostRaiseCase> cases{
        {"bounds",
         [](const StackFrame* f) { dynamicBoundsCheck(0, 1, 3, &bounds, f); },
         "QUORX:runTime:IndexOutOfBounds",
         {int32_t{0}, int32_t{1}, int32_t{3}},
         "Index 0 is out of bounds: it must lie between 1 and 3."},
        {"negative",
         [](const StackFrame* f) { nonNegativeCheck(-1.5, &nonNegative, f); },
         "QUORX:runTime:NonNegativeSize",
         {-1.5},
         "The size -1.5 is negative; sizes must be zero or more."},
        {"non-integer",
         [](const StackFrame* f) { integerCheck(2.5, &integral, f); },
         "QUORX:runTime:NonIntegerSize",
         {2.5},
         "The size 2.5 is not an integer."},
        {"nan size",
         [](const StackFrame* f) { nonNegativeCheck(std::nan(""), &nonNegative, f); },
         "QUORX:runTime:NonNegativeSize",
         {std::nan("")},
         "The size NaN is negative; sizes must be zero or more."},
        {"slice",
         [](const StackFrame* f) { subAssignSizeCheck(oneByThree, 2, oneByFour, 2, &extents, f); },
         "QUORX:runTime:SubAssignSizeMismatch",
         {korvan::Dims{1, 3}, korvan::Dims{1, 4}},
         "The assignment does not fit: the target is 1x3 and the source is 1x4."},
        {"overflow",
         [](const StackFrame* f) { checkedSizeMul(65536, 32768, &raiseSite, f); },
         "QUORX:runTime:SizeOverflow",
         {},
         "The array would have more than 2147483647 elements."},
        {"oom",
         [](const StackFrame* f) { heapAllocationError(&raiseSite, f); },
         "QUORX:runTime:OutOfMemory",
         {},
         "Out of memory."},
    };
    for (const HostRaiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ErrorRecord record = expectRaise(c.identifier, [&](const StackFrame* root) {
            const StackFrame frame{&callerSite, root->context, root};
            c.raiseIt(&frame);
        });
        // The loop below indexes both vectors by the expected size, so a mismatch has to end the
        // test here.
        ASSERT_EQ(record.arguments.size(), c.arguments.size());
        // By type and text, so that a NaN argument compares equal.
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            // The text alone cannot tell the types apart: int32 3 and double 3.0 both read "3".
            // Comparing the variant index closes that gap.
            EXPECT_EQ(record.arguments[i].index(), c.arguments[i].index());
            EXPECT_EQ(korvan::argumentText(record.arguments[i]), korvan::argumentText(c.arguments[i]));
        }
        EXPECT_EQ(record.message, c.message);
        // Two entries are expected: the site passed to the check, then the frame built in the
        // lambda above.
        ASSERT_EQ(record.stack.size(), 2u);
        EXPECT_EQ(record.stack[1].function, "outer");
    }
}

// The arguments are the size vectors as the module passed them, of any length; the message writes each as
// its extents joined by "x".
TEST_F(Raise, SubAssignSizeMismatchCarriesBothSizeVectors) {
    struct SizeCase {
        korvan::Dims target;
        korvan::Dims source;
        const char* message;
    };
    // The third row has six elements on both sides and differs only by a trailing extent of 1,
    // which is still a mismatch.
    const SizeCase cases[] = {
        {{1, 3}, {1, 4}, "The assignment does not fit: the target is 1x3 and the source is 1x4."},
        {{3}, {4}, "The assignment does not fit: the target is 3 and the source is 4."},
        {{2, 3, 1}, {2, 3}, "The assignment does not fit: the target is 2x3x1 and the source is 2x3."},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.message);
        const ErrorRecord record = expectRaise("QUORX:runTime:SubAssignSizeMismatch", [&](const StackFrame* root) {
            subAssignSizeCheck(c.target.data(), static_cast<int32_t>(c.target.size()), c.source.data(),
                               static_cast<int32_t>(c.source.size()), nullptr, root);
        });
        EXPECT_EQ(record.arguments, (std::vector<Argument>{c.target, c.source}));
        EXPECT_EQ(record.message, c.message);
    }
}

TEST_F(Raise, PassingChecksReturn) {
    // Equal extents in separate arrays, so the check has to pass on their contents and not on the
    // pointers.
    const int32_t a[] = {2, 5}, b[] = {2, 5};
    korvan::runInContext([&](const StackFrame* root) {
        subAssignSizeCheck(a, 2, b, 2, nullptr, root);
        EXPECT_EQ(checkedSizeMul(2147483647u, 1u, nullptr, root), 2147483647u);
        // 46340 is the largest number whose square fits: 46341 * 46341 = 2147488281 is already
        // above 2147483647.
        EXPECT_EQ(checkedSizeMul(46340u, 46340u, nullptr, root), 2147395600u);
        // The limit applies to the product, not to the factors: 4294967295 exceeds it, but times
        // zero the result is 0.
        EXPECT_EQ(checkedSizeMul(0u, 4294967295u, nullptr, root), 0u);
    });
}

// ---- Cleanup scopes, driven the way a module drives them ----

std::vector<std::string> eventLog;

// Stands in for a module's variable. Its address is the slot that is pushed and removed, so it
// must stay in place while registered.
struct Registered {
    const char* name;
    void* block;
};

// The cleanup function pushed with each slot. It logs the name first, so eventLog shows the order
// in which the scopes were freed.
void freeRegistered(const StackFrame* frame, void* slot) {
    auto* registered = static_cast<Registered*>(slot);
    eventLog.push_back(registered->name);
    // This runs in the middle of the cleanup, so removing a slot must be accepted at that point
    // too.
    heapRefRemove(frame, slot);
    hostFree(registered->block);
    registered->block = nullptr;
}

// A type of its own, so the catch clauses below accept only the exit through the callback and no
// other exception.
struct Unwound {};
int64_t newCallsAtCallback = 0;

void throwingCallback() {
    // Read before the log entry is made, because building and storing that string could itself
    // call operator new.
    newCallsAtCallback = operatorNewCalls.load();
    eventLog.push_back("callback");
    throw Unwound{};
}

TEST_F(Raise, FreesInnermostScopeFirstMostRecentFirstBeforeTheCallback) {
    eventLog.clear();
    HostContext context = nullptr;
    createRootContext(&context, nullptr, nullptr, 1, throwingCallback, "windows-1252", true);
    const StackFrame root{nullptr, context, nullptr};
    enterRuntimeStack(&root);
    // Declared outside the try block, since the cleanup functions reach these objects through
    // their addresses during the raise.
    Registered a{"a", hostMalloc(16)}, b{"b", hostMalloc(16)}, c{"c", hostMalloc(16)}, d{"d", hostMalloc(16)},
        removed{"removed", hostMalloc(16)};
    const StackFrame inner{&innerSite, context, &root};
    try {
        // The root scope holds a and b, the inner one c and d once "removed" is taken out. Walking
        // each scope backwards, the inner one first, gives d, c, b, a.
        heapRefEnter(&root);
        heapRefPushArray(&root, true, &a, freeRegistered, nullptr, nullptr, nullptr);
        heapRefPushArray(&root, true, &b, freeRegistered, nullptr, nullptr, nullptr);
        heapRefEnter(&inner);
        heapRefPushArray(&inner, true, &c, freeRegistered, nullptr, nullptr, nullptr);
        heapRefPushArray(&inner, true, &removed, freeRegistered, nullptr, nullptr, nullptr);
        heapRefPushArray(&inner, true, &d, freeRegistered, nullptr, nullptr, nullptr);
        heapRefRemove(&inner, &removed);
        heapRefRemove(&inner, &eventLog);  // never pushed: ignored
        // Index 4 lies outside 1 to 3, so this call does not return: the scopes are freed, then
        // the callback throws Unwound.
        dynamicBoundsCheck(4, 1, 3, nullptr, &inner);
    } catch (const Unwound&) {
        eventLog.push_back("caught");
    }
    EXPECT_EQ(eventLog, (std::vector<std::string>{"d", "c", "b", "a", "callback", "caught"}));
    cleanupOnException(context);
    // Its slot left the scope before the raise, so freeRegistered never ran on it and the test
    // still owns the block.
    hostFree(removed.block);
}

TEST_F(Raise, ClosedScopesAreNotFreedAndOutOfMemoryAllocatesNothing) {
    eventLog.clear();
    // freeRegistered appends to the log between the two counter readings. Without the reserve,
    // growing the vector would count as an allocation of the report.
    eventLog.reserve(8);
    HostContext context = nullptr;
    createRootContext(&context, nullptr, nullptr, 1, throwingCallback, "windows-1252", true);
    const StackFrame root{nullptr, context, nullptr};
    const StackFrame inner{&innerSite, context, &root};
    enterRuntimeStack(&root);
    Registered kept{"kept", hostMalloc(16)}, open{"open", hostMalloc(16)};
    int64_t newCallsBefore = 0;
    try {
        heapRefEnter(&root);
        heapRefPushArray(&root, true, &open, freeRegistered, nullptr, nullptr, nullptr);
        heapRefEnter(&inner);
        heapRefPushArray(&inner, true, &kept, freeRegistered, nullptr, nullptr, nullptr);
        // The slot is removed and its scope closed before the raise, so only "open", in the root
        // scope, is left to free.
        heapRefRemove(&inner, &kept);
        heapRefLeave(&inner);
        // Armed after the blocks and scopes exist, so that the set-up is not exposed to the
        // failure. The counter is read after arming, which keeps anything arming does out of the
        // difference.
        korvan::armAllocationFailure(1, true);
        newCallsBefore = operatorNewCalls.load();
        heapAllocationError(&raiseSite, &inner);
    } catch (const Unwound&) {
        korvan::disarmAllocationFailure();
    }
    EXPECT_EQ(newCallsAtCallback, newCallsBefore) << "the out-of-memory report allocated";
    EXPECT_EQ(eventLog, (std::vector<std::string>{"open", "callback"}));
    // Takes the address of the handle and sets it to null, as the next line checks.
    destroyRootContext(&context);
    EXPECT_EQ(context, nullptr);
    hostFree(kept.block);
}

TEST_F(Raise, UnbalancedScopesAtTheEndOfACallAreAnErrorAndFreed) {
    eventLog.clear();
    Registered left{"left", hostMalloc(16)};
    EXPECT_THROW(korvan::runInContext([&](const StackFrame* root) {
                     // The scope is entered and never left. The call must then throw UsageError,
                     // yet still run the cleanup, which is why the test does not free the block
                     // itself.
                     heapRefEnter(root);
                     heapRefPushArray(root, true, &left, freeRegistered, nullptr, nullptr, nullptr);
                 }),
                 korvan::UsageError);
    EXPECT_EQ(eventLog, std::vector<std::string>{"left"});
}

TEST(Catalogue, FillsNumberedHolesAndKnowsEveryModuleIdentifier) {
    EXPECT_EQ(korvan::formatMessage("QUORX:runTime:SizeMismatch",
                                    {std::string("fis.outputMF.mf.params"), std::string("1x:inf"), std::string("2x3")}),
              "fis.outputMF.mf.params must be of size 1x:inf, but it is of size 2x3.");
    EXPECT_EQ(korvan::formatMessage("sorvel:general:warnFismf_RedundantParamValues", {std::string("Triangular"), 3.0}),
              "Triangular membership function: only the first 3 parameters are used; the rest are ignored.");
    // An identifier without an entry of its own gets a general text: "Error ", the identifier, and
    // the arguments joined by commas.
    EXPECT_EQ(korvan::formatMessage("no:such:identifier", {int32_t{4}, std::string("x")}),
              "Error no:such:identifier: 4, x.");
    // That general text begins with "Error ", so its absence shows that the identifier has a
    // message of its own. The arguments stay empty because only the choice of template matters.
    for (const char* identifier :
         {"sorvel:general:errTrimf_InvalidParamLength", "sorvel:general:errTrapmf_InvalidParamC",
          "sorvel:general:errGbellmf_InvalidParamValue", "sorvel:general:errLinzmf_InvalidParamA",
          "sorvel:general:errGauss2mf_InvalidParamValue", "sorvel:general:errPimf_InvalidParamLength",
          "QUORX:runTime:TooManyOutputArguments"})
        EXPECT_EQ(korvan::formatMessage(identifier, {}).find("Error "), std::string::npos) << identifier;
}

TEST(Catalogue, ArgumentTextsReadBackExactly) {
    EXPECT_EQ(korvan::argumentText(3.0), "3");
    EXPECT_EQ(korvan::argumentText(0.1), "0.1");
    // -0.0 compares equal to 0.0, so the sign is kept only if the text carries it.
    EXPECT_EQ(korvan::argumentText(-0.0), "-0");
    EXPECT_EQ(korvan::argumentText(-HUGE_VAL), "-Inf");
    // The smallest int32 is written as a difference because the literal 2147483648 does not fit an
    // int.
    EXPECT_EQ(korvan::argumentText(int32_t{-2147483647 - 1}), "-2147483648");
}

}  // namespace
