// What FLL and FCL share as korvan reads and writes them: lines and words with their places, numbers,
// terms (fuzzylite's class names and parameter orders for our shapes), method names, the output range and
// resolution against our range and samples, and names. peerRules.h holds the rule text.
#pragma once

#include <korvan/frontend/systemFile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvan::frontend {

// The names of one kind of variable (inputs or outputs) and of each one's terms, found by hash.
struct VariableIndex {
    std::unordered_map<std::string, size_t> variables;
    std::vector<std::unordered_map<std::string, size_t>> terms;
};

// A word of a file and where it starts, both counted from 1.
struct Word {
    std::string text;
    size_t line = 0;
    size_t column = 0;
};

[[noreturn]] void failAt(size_t line, size_t column, const std::string& text);
[[noreturn]] void failAt(const Word& word, const std::string& text);

// One line of a file: its code, and the text of the comment that ends it (without the marker).
struct CodeLine {
    std::string code;
    std::string comment;
    size_t number = 0;
};

// The lines of a text. `lineMarker` starts a comment that runs to the end of its line; with
// `blockComments`, (* ... *) is a comment too, which may span lines (blanked, so places stay).
std::vector<CodeLine> codeLines(std::string_view text, std::string_view lineMarker, bool blockComments);

// The words of `text`, separated by spaces and tabs; `line` and `column` place its first byte.
std::vector<Word> wordsOf(std::string_view text, size_t line, size_t column);

// The text lower-cased in ASCII: the formats' keywords as FCL reads them, in any case.
std::string lowerText(std::string_view text);

// A number as the formats write it: a decimal, nan, inf or -inf, read as a system file reads a decimal.
float readSingle(const Word& word);
double readDouble(const Word& word);
// The shortest decimal that reads back to the same value, or nan, inf, -inf.
std::string peerNumber(float number);
std::string peerNumber(double number);

// Our function for fuzzylite's term `className` with its parameters (a trailing height of 1 allowed).
MembershipFunctionSpec termOf(const Word& name, const Word& className, const std::vector<Word>& params);
// Our function for a term given by points x1 y1 x2 y2 ... (FCL's points, fuzzylite's Discrete), placed at
// `at`: linear between the points, level beyond them, each y 0 or 1, the x rising.
MembershipFunctionSpec termOfPoints(const Word& name, const Word& at, const std::vector<Word>& coordinates);
// fuzzylite's class and parameters for our function, "Triangle 1 2 3"; `where` names it in a refusal.
std::string termText(const MembershipFunctionSpec& mf, const std::string& where);

enum class MethodKind { Conjunction, Disjunction, Implication, Aggregation, Defuzzifier };
enum class Dialect { Fll, Fcl };
// "FLL" or "FCL", as messages name the format.
const char* formatName(Dialect dialect);

// "conjunction (and)", "aggregation", ... as messages name a kind of method.
const char* methodNoun(MethodKind kind);
// The format's name for one of our methods; SystemFileError when it has none (a host function).
std::string methodText(MethodKind kind, const std::string& ours, Dialect dialect);
// Our method for the format's name at `theirs`; refused when we have none.
std::string methodOf(MethodKind kind, const Word& theirs, Dialect dialect);

// fuzzylite defuzzifies at the middles of `resolution` equal slices of the output's range, korvan at
// `samples` points spread from low to high: the same points when the range reaches half a step beyond
// ours on each side and the resolution is the samples.
struct PeerRange {
    double low = 0.0;
    double high = 0.0;
};
// The range to write for an output; SystemFileError when fewer than 2 samples leave it undefined.
PeerRange peerRange(const VariableSpec& output, int32_t samples);
// Our range for an output of the format's range and resolution, read at `at`.
void applyResolution(VariableSpec& output, const PeerRange& range, int32_t resolution, const Word& at);

// A variable's or term's name as the formats' rules can hold it: a word that is not a keyword.
void checkPeerName(const std::string& name, const std::string& what);
// The system checked as a system file is checked; a fault is raised as SystemFileError.
SystemSpec checkedSystem(const SystemSpec& system);

}  // namespace korvan::frontend
