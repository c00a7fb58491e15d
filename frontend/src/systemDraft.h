// A system as the FLL and FCL readers build it, line by line: variables and terms with the places that
// declared them, the methods and the resolution that korvan holds once for the whole system (every output
// and rule block must agree on them), and the rules, read once every variable is known.
#pragma once

#include "exchangeFormat.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvan::frontend {

struct DraftRule {
    std::vector<Word> words;
    Word end;  // just past the rule's last word
    std::string comment;
};

struct SystemDraft {
    SystemSpec system;
    std::vector<Word> inputsAt;
    std::vector<Word> outputsAt;
    VariableIndex inputIndex;
    VariableIndex outputIndex;
    std::vector<std::optional<PeerRange>> outputRanges;
    std::vector<Word> outputRangesAt;
    std::vector<DraftRule> rules;
    std::map<MethodKind, std::string> methodsGiven;
    std::optional<int32_t> resolution;
};

// A new variable; a name given twice in inputs or in outputs is refused at `name`.
VariableSpec& addVariable(SystemDraft& draft, bool output, const Word& name);
// The input or output of that name, or null.
VariableSpec* findVariable(SystemDraft& draft, bool output, const std::string& name);
// A term of variable `variable` (of the outputs or the inputs); a name given twice in it is refused.
void addTerm(SystemDraft& draft, bool output, size_t variable, const Word& name, const Word& className,
             const std::vector<Word>& params);
void setInputRange(VariableSpec& input, const Word& low, const Word& high);
void setOutputRange(SystemDraft& draft, size_t output, const Word& low, const Word& high);
// A method of the system, refused where it differs from one given before.
void setMethod(SystemDraft& draft, MethodKind kind, const Word& theirs, Dialect dialect);
// An output's default; nan gives it none.
void setDefault(VariableSpec& output, const Word& value);
void setResolution(SystemDraft& draft, const Word& resolution);
// The system, its rules read and the whole checked; `resolution` where the file gave none. `end` places
// the end of the file.
SystemSpec finishedSystem(SystemDraft& draft, int32_t resolution, Dialect dialect, const Word& end);

}  // namespace korvan::frontend
