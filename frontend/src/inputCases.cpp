/*
 * Turns an inputs option or file into cases, each a list of floats in the order of the system's
 * inputs. streamInputCases decides whether the option is a list of values or a path; a CSV file
 * gets its own stream, while a list or a JSON file is parsed first and served from memory. Named
 * values may come in any order, and headerColumns maps them to inputs for both the list and the
 * CSV form. The functions that return plain vectors collect such a stream.
 */
#include <korvan/frontend/inputCases.h>

#include <korvan/frontend/inputText.h>

#include <korvan/frontend/strengthCases.h>

#include <algorithm>

namespace korvan::frontend {
namespace {

// Uses splitList to clean up a single name or number; a text without items gives an empty string,
// as for the number in "a=".
std::string trimmedText(const std::string& text) {
    const std::vector<std::string> parts = splitList(text);
    return parts.empty() ? "" : parts[0];
}

// The input a name refers to, or SystemFileError at `place`.
size_t inputNamed(const SystemSpec& system, const std::string& name, const std::string& place) {
    for (size_t i = 0; i < system.inputs.size(); ++i) {
        if (system.inputs[i].name == name) return i;
    }
    throw SystemFileError(place + ": no input named " + quotedText(name) + " (" + knownNames(system.inputs, "inputs") +
                          ")");
}

// For two inputs and three values: "2 inputs need 2 values, got 3".
std::string wrongCount(const SystemSpec& system, size_t got) {
    const std::string n = std::to_string(system.inputs.size());
    return n + " inputs need " + n + " values, got " + std::to_string(got);
}

// Column c holds input columnInput[c]; every input has exactly one column.
std::vector<size_t> headerColumns(const SystemSpec& system, const std::vector<std::string>& names,
                                  const std::string& place) {
    // With inputs a and b, the names b, a give {1, 0}.
    std::vector<size_t> columnInput;
    for (const std::string& name : names) {
        const size_t input = inputNamed(system, name, place);
        if (std::find(columnInput.begin(), columnInput.end(), input) != columnInput.end())
            throw SystemFileError(place + ": a second column for input " + quotedText(name));
        columnInput.push_back(input);
    }
    // Unknown names and duplicates were refused above, so a different size can only mean too few
    // columns, and the loop is sure to find a missing input to name.
    if (columnInput.size() != system.inputs.size()) {
        for (size_t i = 0; i < system.inputs.size(); ++i) {
            if (std::find(columnInput.begin(), columnInput.end(), i) == columnInput.end())
                throw SystemFileError(place + ": no column for input " + quotedText(system.inputs[i].name));
        }
    }
    return columnInput;
}

// The identity mapping, for values given without names: column c is input c.
std::vector<size_t> inInputOrder(const SystemSpec& system) {
    std::vector<size_t> order(system.inputs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    return order;
}

CaseStream streamCsvInputs(const SystemSpec& system, const std::string& path) {
    // This and the other lambdas hold `system` by reference, so it must outlive the layout and
    // whatever keeps the layout.
    const auto namesInput = [&system](const std::string& field) {
        return std::any_of(system.inputs.begin(), system.inputs.end(),
                           [&](const VariableSpec& input) { return input.name == field; });
    };
    CsvLayout layout{system.inputs.size(),
                     namesInput,
                     [&system](const std::vector<std::string>& header, const std::string& place) {
                         return headerColumns(system, header, place);
                     },
                     [&system](size_t got) { return wrongCount(system, got); },
                     "input",
                     "input values"};
    return csvCaseStream(path, std::move(layout));
}

// The ending of the path alone picks the format; a path without ".csv" is read as JSON.
CaseStream streamInputsFile(const SystemSpec& system, const std::string& path) {
    if (endsWith(path, ".csv")) return streamCsvInputs(system, path);
    return casesInMemory(parseInputCases(system, readJsonFile(path), path));
}

}  // namespace

std::vector<float> parseInputList(const SystemSpec& system, const std::string& text) {
    const std::string place = "--inputs";
    const std::vector<std::string> fields = splitList(text);
    // The count is checked before the form, so a list of the wrong length gets this message
    // whether or not its values are named.
    if (fields.size() != system.inputs.size()) throw SystemFileError(place + ": " + wrongCount(system, fields.size()));
    // "1, 2" is taken by position, "b=2, a=1" by name. A mixed list such as "1, b=2" fails in the
    // loop below at its first field without an equals sign.
    if (allNumbers(fields)) return numbersInColumns(fields, inInputOrder(system), place);
    std::vector<std::string> names;
    std::vector<std::string> numbers;
    for (const std::string& field : fields) {
        // The first equals sign separates; a further one would end up in the number's text.
        const size_t equals = field.find('=');
        if (equals == std::string::npos)
            throw SystemFileError(place + ": expected NAME=NUMBER or a number per input, got " + quotedText(field));
        names.push_back(trimmedText(field.substr(0, equals)));
        numbers.push_back(trimmedText(field.substr(equals + 1)));
    }
    // headerColumns runs before the numbers are converted, so a wrong name is reported ahead of a
    // bad number.
    return numbersInColumns(numbers, headerColumns(system, names, place), place);
}

// Holds all cases in memory at once; streamInputCases is the way to take them from a stream.
std::vector<std::vector<float>> readInputsFile(const SystemSpec& system, const std::string& path) {
    return allCases(streamInputsFile(system, path));
}

std::vector<std::vector<float>> inputCasesOf(const SystemSpec& system, const std::string& option) {
    return allCases(streamInputCases(system, option));
}

CaseStream streamInputCases(const SystemSpec& system, const std::string& option) {
    const std::vector<std::string> fields = splitList(option);
    // An equals sign anywhere makes the option a list, even in what could be a path. Without one,
    // all fields must be numbers: "0.5, 1" is a list, "cases.csv" a path. The length is not
    // considered, so "1, 2, 3" for two inputs gets the count error and not one about a file.
    const bool isList = option.find('=') != std::string::npos || (!fields.empty() && allNumbers(fields));
    if (isList) return casesInMemory({parseInputList(system, option)});
    return streamInputsFile(system, option);
}

}  // namespace korvan::frontend
