/*
 * Reads FCL text into a SystemSpec and writes one back as FCL. Reading cuts each line into words
 * and statements and feeds them in order to readStatement, which picks the reader by the block
 * that is open and gathers what it finds in a SystemDraft. finishedSystem turns that draft into
 * the result once the text has ended. A variable must be declared before the block that describes
 * it, and the writer emits its blocks in that order. The writer's choices of ranges, omitted
 * statements and rule names in comments depend on how the reader takes them.
 */
#include <korvan/frontend/systemFormats.h>

#include <korvan/frontend/inputText.h>

#include "exchangeFormat.h"
#include "peerRules.h"
#include "systemDraft.h"

namespace korvan::frontend {
namespace {

// The state of the reader. Top lies between blocks, and each other state but Done returns to it at
// its END_ keyword. END_FUNCTION_BLOCK leads to Done, after which a further statement is a fault.
enum class Block { Top, Inputs, Outputs, Fuzzify, Defuzzify, Rules, Done };

struct FclReader {
    SystemDraft draft;
    Block block = Block::Top;
    // Points into the draft's vector of inputs or outputs. A later declaration may move those
    // elements, so it is to be used only inside the block openVariable has just opened.
    VariableSpec* variable = nullptr;  // the one FUZZIFY or DEFUZZIFY describes
    bool ruleOpen = false;             // the last rule ended with its line, not with ";"
    size_t number = 0;                 // its number among the inputs or the outputs
};

// One statement: its words up to ";" or the end of the line, and where it ends.
struct Statement {
    std::vector<Word> words;
    // Has no text and serves as a place, so that a missing word can be reported where the
    // statement stops.
    Word end;
    // Borrowed from the lines parseFcl holds, which must outlive the statement. Rules take their
    // comment from it.
    const CodeLine* line = nullptr;
    bool terminated = false;  // by ";" rather than the end of its line
};

bool isPunctuation(char c) { return c == ':' || c == ';' || c == '(' || c == ')' || c == ',' || c == '|'; }

// The words of a line, with ":=", "..", and each of : ; ( ) , | a word of its own.
std::vector<Word> fclWords(const CodeLine& line) {
    std::vector<Word> words;
    const std::string& code = line.code;
    size_t at = 0;
    while (at < code.size()) {
        if (code[at] == ' ' || code[at] == '\t') {
            ++at;
            continue;
        }
        size_t stop = at + 1;
        // The two-character signs are tested first, or ":=" would be split at its colon.
        if (code.compare(at, 2, ":=") == 0 || code.compare(at, 2, "..") == 0) {
            stop = at + 2;
        } else if (!isPunctuation(code[at])) {
            // A word also stops before "..", while a single dot stays inside it. "1.5..3" thus
            // gives "1.5", ".." and "3".
            while (stop < code.size() && code[stop] != ' ' && code[stop] != '\t' && !isPunctuation(code[stop]) &&
                   code.compare(stop, 2, "..") != 0)
                ++stop;
        }
        // Columns count from 1, while the index counts from 0.
        words.push_back({code.substr(at, stop - at), line.number, at + 1});
        at = stop;
    }
    return words;
}

std::vector<Statement> statementsOf(const CodeLine& line) {
    std::vector<Statement> statements;
    Statement current{{}, {}, &line};
    const auto close = [&](size_t column, bool terminated) {
        current.end = {"", line.number, column};
        current.terminated = terminated;
        // Statements without words are dropped, so code further on can read words[0] unchecked.
        // This also covers the close at the end of a line whose last statement already ended in
        // ";": it adds nothing, and that statement stays marked as terminated.
        if (!current.words.empty()) statements.push_back(current);
        current.words.clear();
    };
    for (const Word& word : fclWords(line)) {
        if (word.text == ";")
            close(word.column, true);
        else
            current.words.push_back(word);
    }
    // Places the end one column after the last character that is not blank. For "  RANGE" that
    // character has index 6, hence column 7, and the end is column 8. On a blank line npos + 2
    // wraps round to 1, but no statement is kept there.
    close(line.code.find_last_not_of(" \t") + 2, false);
    return statements;
}

// Only the word is lower-cased, so the keyword must be passed in lower case or it never matches.
bool is(const Word& word, std::string_view keyword) { return lowerText(word.text) == keyword; }

// The result refers into the statement and lives no longer than it does. A successful call also
// proves that the words before this position exist, which the slices taken with begin() + 3 and
// begin() + 4 rely on.
const Word& wordAt(const Statement& statement, size_t at, const std::string& expected) {
    if (at >= statement.words.size()) failAt(statement.end, "the statement ends where " + expected + " was expected");
    return statement.words[at];
}

void expectWord(const Statement& statement, size_t at, std::string_view keyword) {
    const Word& word = wordAt(statement, at, quotedText(keyword));
    if (!is(word, keyword)) failAt(word, "expected " + quotedText(keyword) + ", got " + quotedText(word.text));
}

// Refuses surplus words only. Words that are missing are left to wordAt.
void expectEnd(const Statement& statement, size_t count) {
    if (statement.words.size() > count)
        failAt(statement.words[count],
               "expected the end of the statement, got " + quotedText(statement.words[count].text));
}

// "KEY : VALUE" or "KEY := VALUE": the value.
const Word& assigned(const Statement& statement, std::string_view assignment) {
    // Word 0 is the key, which the caller has already matched. The value is word 2, so three words
    // make up the whole statement.
    expectWord(statement, 1, assignment);
    expectEnd(statement, 3);
    return wordAt(statement, 2, "a value");
}

void readDeclaration(FclReader& reader, const Statement& statement) {
    const Word& name = statement.words[0];
    expectWord(statement, 1, ":");
    // REAL is the one type accepted. A declaration gives no range, which comes later from the
    // variable's own block.
    expectWord(statement, 2, "real");
    expectEnd(statement, 3);
    addVariable(reader.draft, reader.block == Block::Outputs, name);
}

void readRange(FclReader& reader, const Statement& statement) {
    expectWord(statement, 1, ":=");
    expectWord(statement, 2, "(");
    const Word& low = wordAt(statement, 3, "the low end of the range");
    expectWord(statement, 4, "..");
    const Word& high = wordAt(statement, 5, "the high end of the range");
    expectWord(statement, 6, ")");
    expectEnd(statement, 7);
    // An input's ends go straight to the variable. An output's go to the draft under its number,
    // because converting them to our range also needs the resolution, and RESOLUTION may stand
    // after RANGE.
    if (reader.block == Block::Fuzzify)
        setInputRange(*reader.variable, low, high);
    else
        setOutputRange(reader.draft, reader.number, low, high);
}

// TERM NAME := (x1, y1) (x2, y2) ...
void addPointsTerm(FclReader& reader, const Word& name, const Statement& statement) {
    std::vector<Word> coordinates;
    // Each point takes five words: the bracket, x, the comma, y and the closing bracket. In "TERM
    // a := (1, 0) (2, 1)" the points start at words 3 and 8, and the coordinates become 1, 0, 2,
    // 1. readTerm has already seen the bracket at word 3, so there is at least one point.
    for (size_t at = 3; at < statement.words.size(); at += 5) {
        expectWord(statement, at, "(");
        coordinates.push_back(wordAt(statement, at + 1, "a point's x"));
        expectWord(statement, at + 2, ",");
        coordinates.push_back(wordAt(statement, at + 3, "a point's y"));
        expectWord(statement, at + 4, ")");
    }
    // fuzzylite reads points as its Discrete term.
    const Word& open = statement.words[3];
    // The class name is not in the text, so it borrows the place of the first bracket, and faults
    // about the points as a whole are reported there.
    addTerm(reader.draft, reader.block == Block::Defuzzify, reader.number, name, {"Discrete", open.line, open.column},
            coordinates);
}

void readTerm(FclReader& reader, const Statement& statement) {
    const Word& name = wordAt(statement, 1, "the term's name");
    expectWord(statement, 2, ":=");
    const Word& shape = wordAt(statement, 3, "the term's class and parameters");
    if (shape.text == "(") {
        addPointsTerm(reader, name, statement);
        return;
    }
    // A digit, sign or dot at the start means a bare number where the class name belongs. Caught
    // here, it gets a message of its own instead of one about an unknown class.
    if (shape.text.find_first_of("0123456789+-.") == 0) failAt(shape, "a singleton term has no korvan counterpart");
    const std::vector<Word> params(statement.words.begin() + 4, statement.words.end());
    addTerm(reader.draft, reader.block == Block::Defuzzify, reader.number, name, shape, params);
}

void readDefault(FclReader& reader, const Statement& statement) {
    expectWord(statement, 1, ":=");
    const Word& value = wordAt(statement, 2, "the default value");
    // Checked before expectEnd, which would otherwise report "|" as a mere surplus word.
    if (statement.words.size() > 3 && statement.words[3].text == "|")
        failAt(statement.words[3], "keeping the previous value (| NC) has no korvan counterpart");
    expectEnd(statement, 3);
    setDefault(*reader.variable, value);
}

void readVariableStatement(FclReader& reader, const Statement& statement) {
    const Word& key = statement.words[0];
    // A FUZZIFY block accepts RANGE, TERM and its end. The tests below that include output make
    // the other keywords unknown there, so DEFAULT on an input is refused.
    const bool output = reader.block == Block::Defuzzify;
    if (is(key, output ? "end_defuzzify" : "end_fuzzify")) {
        expectEnd(statement, 1);
        reader.block = Block::Top;
    } else if (is(key, "range")) {
        readRange(reader, statement);
    } else if (is(key, "term")) {
        readTerm(reader, statement);
    } else if (output && is(key, "method")) {
        // korvan holds one defuzzifier, one aggregation and one sample count for the whole system,
        // so METHOD, ACCU and RESOLUTION go to the draft and not to the variable at hand.
        setMethod(reader.draft, MethodKind::Defuzzifier, assigned(statement, ":"), Dialect::Fcl);
    } else if (output && is(key, "accu")) {
        setMethod(reader.draft, MethodKind::Aggregation, assigned(statement, ":"), Dialect::Fcl);
    } else if (output && is(key, "default")) {
        readDefault(reader, statement);
    } else if (output && is(key, "resolution")) {
        setResolution(reader.draft, assigned(statement, ":="));
    } else if (output && is(key, "lock")) {
        failAt(key, "LOCK (a value locked to its range or kept) has no korvan counterpart");
    } else {
        failAt(key, "unknown keyword " + quotedText(key.text) + " in " + (output ? "DEFUZZIFY" : "FUZZIFY"));
    }
}

// Whether a statement in a rule block starts one of its own: a method is "KEY :", so that a rule's line
// that goes on with "AND x IS a" continues it.
bool startsRuleBlockStatement(const Statement& statement) {
    const Word& key = statement.words[0];
    const bool method = is(key, "and") || is(key, "or") || is(key, "act") || is(key, "accu");
    return is(key, "rule") || is(key, "end_ruleblock") ||
           (method && statement.words.size() > 1 && statement.words[1].text == ":");
}

// IEC 61131-7 ends a rule with ";", and its text may go on over lines; fuzzylite ends it with its line.
void continueRule(FclReader& reader, const Statement& statement) {
    // There is a last rule, since ruleOpen is set only once a rule has been added.
    DraftRule& rule = reader.draft.rules.back();
    rule.words.insert(rule.words.end(), statement.words.begin(), statement.words.end());
    rule.end = statement.end;
    // The first comment found on the rule's lines is kept, and later ones do not replace it. The
    // writer puts a rule's name in such a comment.
    if (rule.comment.empty()) rule.comment = statement.line->comment;
    reader.ruleOpen = !statement.terminated;
}

void readRuleStatement(FclReader& reader, const Statement& statement) {
    const Word& key = statement.words[0];
    // Must come before the keywords are looked at. After "RULE 1 : IF x IS a" without ";", a line
    // "AND y IS b THEN z IS c;" belongs to the rule, and would otherwise be read as a faulty AND
    // method.
    if (reader.ruleOpen && !startsRuleBlockStatement(statement)) return continueRule(reader, statement);
    // A statement that starts something new closes the open rule, so a file that ends its rules
    // with the line and no ";" is read as well.
    reader.ruleOpen = false;
    if (is(key, "end_ruleblock")) {
        expectEnd(statement, 1);
        reader.block = Block::Top;
    } else if (is(key, "and")) {
        setMethod(reader.draft, MethodKind::Conjunction, assigned(statement, ":"), Dialect::Fcl);
    } else if (is(key, "or")) {
        setMethod(reader.draft, MethodKind::Disjunction, assigned(statement, ":"), Dialect::Fcl);
    } else if (is(key, "act")) {
        setMethod(reader.draft, MethodKind::Implication, assigned(statement, ":"), Dialect::Fcl);
    } else if (is(key, "accu")) {
        // Sets the same aggregation as ACCU in a DEFUZZIFY block, since the formats allow it in
        // either place.
        setMethod(reader.draft, MethodKind::Aggregation, assigned(statement, ":"), Dialect::Fcl);
    } else if (is(key, "rule")) {
        // The label must be there but is not kept. Rules are numbered by the order in which they
        // stand.
        wordAt(statement, 1, "the rule's label");
        expectWord(statement, 2, ":");
        const std::vector<Word> words(statement.words.begin() + 3, statement.words.end());
        reader.draft.rules.push_back({words, statement.end, statement.line->comment});
        reader.ruleOpen = !statement.terminated;
    } else {
        failAt(key, "unknown keyword " + quotedText(key.text) + " in RULEBLOCK");
    }
}

// FUZZIFY NAME or DEFUZZIFY NAME: the variable VAR_INPUT or VAR_OUTPUT declared.
void openVariable(FclReader& reader, const Statement& statement, bool output) {
    const Word& name = wordAt(statement, 1, "the variable's name");
    expectEnd(statement, 2);
    reader.variable = findVariable(reader.draft, output, name.text);
    if (reader.variable == nullptr)
        failAt(name,
               std::string("no ") + (output ? "VAR_OUTPUT" : "VAR_INPUT") + " variable named " + quotedText(name.text));
    // Must pick the same vector findVariable searched, because the subtraction below gives an
    // index only for a pointer into that vector.
    const std::vector<VariableSpec>& variables = output ? reader.draft.system.outputs : reader.draft.system.inputs;
    reader.number = static_cast<size_t>(reader.variable - variables.data());
    reader.block = output ? Block::Defuzzify : Block::Fuzzify;
}

void readTopStatement(FclReader& reader, const Statement& statement) {
    const Word& key = statement.words[0];
    // The rest of the line, where the block's name stands, is ignored. The same goes for the name
    // of a RULEBLOCK, and the rules of several such blocks join one list.
    if (is(key, "function_block")) return;
    if (is(key, "var_input") || is(key, "var_output")) {
        expectEnd(statement, 1);
        reader.block = is(key, "var_input") ? Block::Inputs : Block::Outputs;
    } else if (is(key, "fuzzify") || is(key, "defuzzify")) {
        openVariable(reader, statement, is(key, "defuzzify"));
    } else if (is(key, "ruleblock")) {
        reader.block = Block::Rules;
    } else if (is(key, "end_function_block")) {
        reader.block = Block::Done;
    } else {
        failAt(key, "unknown keyword " + quotedText(key.text) +
                        " (expected FUNCTION_BLOCK, VAR_INPUT, VAR_OUTPUT, FUZZIFY, DEFUZZIFY, RULEBLOCK or "
                        "END_FUNCTION_BLOCK)");
    }
}

void readStatement(FclReader& reader, const Statement& statement) {
    switch (reader.block) {
        case Block::Top: readTopStatement(reader, statement); break;
        case Block::Inputs:
        case Block::Outputs:
            // Tested before a declaration is read, so END_VAR cannot be a variable's name.
            // checkFclName refuses that name when writing for this reason.
            if (is(statement.words[0], "end_var")) {
                expectEnd(statement, 1);
                reader.block = Block::Top;
            } else {
                readDeclaration(reader, statement);
            }
            break;
        case Block::Fuzzify:
        case Block::Defuzzify: readVariableStatement(reader, statement); break;
        case Block::Rules: readRuleStatement(reader, statement); break;
        case Block::Done: failAt(statement.words[0], "text after END_FUNCTION_BLOCK");
    }
}

// Names the keyword still awaited when the text runs out. parseFcl asks only while a block is
// open.
const char* openBlockName(Block block) {
    switch (block) {
        case Block::Inputs:
        case Block::Outputs: return "END_VAR";
        case Block::Fuzzify: return "END_FUZZIFY";
        case Block::Defuzzify: return "END_DEFUZZIFY";
        case Block::Rules: return "END_RULEBLOCK";
        default: return "END_FUNCTION_BLOCK";
    }
}

std::string rangeText(const std::string& low, const std::string& high) {
    return "  RANGE := (" + low + " .. " + high + ");\n";
}

// A name as FCL holds it besides the rules: ".." would read as a range's, END_VAR as the end of a block.
void checkFclName(const std::string& name, const std::string& what) {
    checkPeerName(name, what);
    // checkPeerName allows dots, so "a..b" passes it, yet fclWords would split it into three
    // words.
    if (name.find("..") != std::string::npos || lowerText(name) == "end_var")
        throw SystemFileError(what + ": FCL cannot hold that name");
}

void appendTerms(std::string& text, const VariableSpec& variable, const std::string& where) {
    for (const MembershipFunctionSpec& mf : variable.mfs) {
        const std::string term = where + " term " + quotedText(mf.name);
        // Checked before the name enters the text, as nothing here quotes or escapes it.
        checkFclName(mf.name, term);
        text += "  TERM " + mf.name + " := " + termText(mf, term) + ";\n";
    }
}

void appendDeclarations(std::string& text, const std::vector<VariableSpec>& variables, bool output) {
    text += output ? "VAR_OUTPUT\n" : "VAR_INPUT\n";
    for (const VariableSpec& variable : variables) {
        checkFclName(variable.name, std::string(output ? "output " : "input ") + quotedText(variable.name));
        text += "  " + variable.name + " : REAL;\n";
    }
    text += "END_VAR\n\n";
}

void appendOutput(std::string& text, const VariableSpec& output, const SystemSpec& system) {
    // The range is widened by half a step on each side: 0 to 100 with 101 samples is written as
    // -0.5 to 100.5, and the resolution is then 101.
    const PeerRange range = peerRange(output, system.numSamples);
    text += "DEFUZZIFY " + output.name + "\n" + rangeText(peerNumber(range.low), peerNumber(range.high));
    appendTerms(text, output, "output " + quotedText(output.name));
    // The method and the aggregation belong to the system and are repeated for each output,
    // because FCL states them per DEFUZZIFY block.
    text += "  METHOD : " + methodText(MethodKind::Defuzzifier, system.defuzzification, Dialect::Fcl) + ";\n";
    text += "  ACCU : " + methodText(MethodKind::Aggregation, system.aggregation, Dialect::Fcl) + ";\n";
    // Without it fuzzylite slices the range in 100, and cannot read it.
    if (system.numSamples != 100) text += "  RESOLUTION := " + std::to_string(system.numSamples) + ";\n";
    // An output without a fallback is written as nan, so the statement is present in either case.
    text += "  DEFAULT := " + (output.fallback ? peerNumber(*output.fallback) : std::string("nan")) + ";\n";
    text += "END_DEFUZZIFY\n\n";
}

}  // namespace

SystemSpec parseFcl(std::string_view text) {
    FclReader reader;
    const std::vector<CodeLine> lines = codeLines(text, "//", true);
    for (const CodeLine& line : lines)
        for (const Statement& statement : statementsOf(line)) readStatement(reader, statement);
    // The place just after the last character, for faults that show only once all the text is
    // read. codeLines gives at least one line, so back() is valid.
    const Word end{"", lines.back().number, lines.back().code.size() + 1};
    // Ending at Top is accepted, so END_FUNCTION_BLOCK may be left out, whereas an open inner
    // block is a fault.
    if (reader.block != Block::Done && reader.block != Block::Top)
        failAt(end, std::string("the file ends where ") + openBlockName(reader.block) + " was expected");
    // The 100 must stay equal to the sample count at which appendOutput leaves RESOLUTION out, or
    // such a file would not read back the same.
    return finishedSystem(reader.draft, 100, Dialect::Fcl, end);
}

std::string writeFcl(const SystemSpec& system) {
    std::string text = "FUNCTION_BLOCK\n\n";
    // Both lists of declarations come first, since the reader looks up each FUZZIFY and DEFUZZIFY
    // name among the variables already declared.
    appendDeclarations(text, system.inputs, false);
    appendDeclarations(text, system.outputs, true);
    for (const VariableSpec& input : system.inputs) {
        // Input ranges are written as they are. Only outputs go through peerRange, because only
        // they are sampled.
        text += "FUZZIFY " + input.name + "\n" + rangeText(peerNumber(input.low), peerNumber(input.high));
        appendTerms(text, input, "input " + quotedText(input.name));
        text += "END_FUZZIFY\n\n";
    }
    for (const VariableSpec& output : system.outputs) appendOutput(text, output, system);
    text += "RULEBLOCK rules\n";
    text += "  AND : " + methodText(MethodKind::Conjunction, system.andMethod, Dialect::Fcl) + ";\n";
    text += "  OR : " + methodText(MethodKind::Disjunction, system.orMethod, Dialect::Fcl) + ";\n";
    text += "  ACT : " + methodText(MethodKind::Implication, system.implication, Dialect::Fcl) + ";\n";
    for (size_t r = 0; r < system.rules.size(); ++r) {
        const RuleLine rule = ruleText(system, r, Dialect::Fcl);
        // FCL has no place for a rule's name, so it travels in a comment after the ";", where the
        // reader picks it up with the line.
        text += "  RULE " + std::to_string(r + 1) + " : " + rule.text + ";" +
                (rule.name.empty() ? "" : " // name: " + rule.name) + "\n";
    }
    text += "END_RULEBLOCK\n\nEND_FUNCTION_BLOCK\n";
    return text;
}

}  // namespace korvan::frontend
