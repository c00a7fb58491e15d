/*
 * Supplies cases one at a time through a function that fills the caller's vector and returns false
 * at the end. The cases come from a list in memory or from a CSV file, whose opening rows are read
 * at once to settle whether there is a header and at least one case; later rows are read as they
 * are asked for.
 */
#include <korvan/frontend/caseStream.h>

#include <korvan/frontend/csvReader.h>
#include <korvan/frontend/strengthCases.h>
#include <korvan/frontend/systemFile.h>

#include <memory>
#include <utility>

namespace korvan::frontend {
namespace {

struct CsvCases {
    std::string path;
    CsvLayout layout;
    CsvStream records;
    // Field positions of a case's numbers: file order 0, 1, 2 and so on, unless a header replaces
    // them.
    std::vector<size_t> columns;
    std::optional<std::vector<float>> ahead;  // the first case, read to prove there is one

    // The column count is read from the member layout, as shape has been moved from by then;
    // layout must therefore stay declared before columns.
    CsvCases(const std::string& file, CsvLayout shape)
        : path(file), layout(std::move(shape)), records(fileLines(file), file), columns(layout.count) {
        for (size_t c = 0; c < columns.size(); ++c) columns[c] = c;
    }

    std::vector<float> caseOf(const CsvRecord& record) const {
        const std::string place = csvPlace(path, record);
        // Checked before the columns are looked up, so positions below layout.count exist in the
        // record.
        if (record.fields.size() != layout.count)
            throw SystemFileError(place + ": " + layout.wrongCount(record.fields.size()));
        return numbersInColumns(record.fields, columns, place);
    }

    std::optional<std::vector<float>> nextCase() {
        const std::optional<CsvRecord> record = records.next();
        if (!record) return std::nullopt;
        return caseOf(*record);
    }

    // Runs once, before any case is handed out. A record cannot be put back, so a first row that
    // turns out to be a case is kept in ahead.
    void start() {
        const std::optional<CsvRecord> first = records.next();
        if (first && isCsvHeader(*first, layout.namesColumn, layout.kind, path)) {
            columns = layout.header(first->fields, csvPlace(path, *first));
            ahead = nextCase();
        } else if (first) {
            ahead = caseOf(*first);
        }
        if (!ahead) throw SystemFileError(path + ": no case (no row of " + layout.noun + ")");
    }
};

}  // namespace

CaseStream casesInMemory(std::vector<std::vector<float>> cases) {
    // Counted before the move below empties the vector.
    const size_t total = cases.size();
    auto held = std::make_shared<std::vector<std::vector<float>>>(std::move(cases));
    return CaseStream{[held, at = size_t{0}](std::vector<float>& numbers) mutable {
                          if (at == held->size()) return false;
                          // Each case is moved out of the shared list, so the list can be gone
                          // through only once.
                          numbers = std::move((*held)[at++]);
                          return true;
                      },
                      total};
}

CaseStream csvCaseStream(const std::string& path, CsvLayout layout) {
    auto cases = std::make_shared<CsvCases>(path, std::move(layout));
    cases->start();
    // The case kept by start goes out first; the exchange empties its slot so that later calls
    // read the file. The total is left unset, as it is not known until the file ends.
    return CaseStream{[cases](std::vector<float>& numbers) {
                          std::optional<std::vector<float>> next =
                              cases->ahead ? std::exchange(cases->ahead, std::nullopt) : cases->nextCase();
                          if (!next) return false;
                          numbers = std::move(*next);
                          return true;
                      },
                      std::nullopt};
}

std::vector<std::vector<float>> allCases(CaseStream stream) {
    std::vector<std::vector<float>> cases;
    std::vector<float> numbers;
    while (stream.next(numbers)) cases.push_back(numbers);
    return cases;
}

}  // namespace korvan::frontend
