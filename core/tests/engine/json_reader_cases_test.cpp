// The golden reader cases: every row's JSON input read as its record from text or from a parsed
// value gives exactly the expected record or message, through the engine's own descriptions of
// the settings, the PNG note, the project file and the presets file.

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "export/png_note.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "presets/preset.hpp"
#include "project/project_file.hpp"
#include "settings/settings.hpp"
#include "settings/settings_json.hpp"

namespace vardello {
namespace {

// Runs a table of JSON inputs through the engine's record readers and compares each outcome with
// the expected text. load_cases splits the tab-separated file into rows, readers() finds the
// reader for a row's record name, and read_as reads the input in the way the row's flavour asks
// for and writes the record back as JSON. Success and failure both become one string here, with
// the prefix ok: or err:, so a single comparison covers records and error messages.
std::string outcome_text(const Result<std::string>& r) {
    return r ? "ok:" + *r : "err:" + engine_error_display(r.error());
}

// Each flavour reaches the same record type by another entry: JSON text, raw bytes, or a value
// parsed beforehand. Writing the record back as text lets the table hold its expected form as a
// plain string.
template <class R>
Result<std::string> read_as(const std::string& flavour, const std::string& input) {
    // The result starts as an error, so a flavour that matches no branch is reported by name.
    Result<R> record = std::unexpected(EngineError::message("unknown flavour " + flavour));
    if (flavour == "text") {
        record = json::from_json_text<R>(input);
    } else if (flavour == "bytes") {
        // The span only views the input string, which outlives the call.
        record = json::from_json_bytes<R>(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    } else if (flavour == "value") {
        const auto value = json::parse_json(input);
        // A syntax error gets its own wording here, so it can't pass for an error from reading the
        // record.
        if (!value) return std::unexpected(EngineError::message("the value did not parse: " + engine_error_display(value.error())));
        record = json::from_value<R>(*value);
    }
    if (!record) return std::unexpected(record.error());
    return json::to_json_text(*record);
}

using Reader = std::function<Result<std::string>(const std::string&, const std::string&)>;

// The keys are matched exactly against the table file's record column. A new record type needs an
// entry here before its rows can run.
const std::map<std::string, Reader>& readers() {
    static const std::map<std::string, Reader> table = {
        {"Settings", read_as<Settings>},         {"FrameSettings", read_as<FrameSettings>},
        {"Tone", read_as<Tone>},                 {"Palette", read_as<Palette>},
        {"Dither", read_as<Dither>},             {"Edges", read_as<Edges>},
        {"Cells", read_as<Cells>},               {"Mixed", read_as<Mixed>},
        {"Ecm", read_as<Ecm>},                   {"Chars", read_as<Chars>},
        {"SpriteSheet", read_as<SpriteSheet>},   {"KoalaSprites", read_as<KoalaSprites>},
        {"Pin", read_as<Pin>},                   {"Avoid", read_as<Avoid>},
        {"Fli", read_as<Fli>},                   {"Scpu", read_as<Scpu>},
        {"Preset", read_as<Preset>},             {"Presets", read_as<Presets>},
        {"ProjectFile", read_as<ProjectFile>},   {"ImportFile", read_as<ImportFile>},
        {"SelectionFile", read_as<SelectionFile>}, {"Meta", read_as<Meta>},
        {"Info", read_as<Info>},
    };
    return table;
}

// Records whose rows are not run. Every record of the table has a description, so none.
const std::vector<std::string> kSkippedRecords = {};

// Undoes the file's four escapes (\\, \t, \n, \r) and only those.
std::string unescape_field(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[i + 1];
            if (next == '\\' || next == 't' || next == 'n' || next == 'r') {
                out += next == '\\' ? '\\' : next == 't' ? '\t' : next == 'n' ? '\n' : '\r';
                // Stepping over the second character keeps it from starting another escape: two
                // backslashes and a t give one backslash and the letter t, not a tab.
                ++i;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

struct Case {
    std::string id, record, flavour, input, expected, adjusted, note;
};

std::vector<Case> load_cases() {
    // If the file can't be opened, the loop reads nothing and the row count in the test fails.
    std::ifstream file(std::string(VARDELLO_TEST_DATA) + "/json/reader-cases.tsv", std::ios::binary);
    std::vector<Case> cases;
    std::string line;
    bool header = true;
    while (std::getline(file, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            // The line is split at real tabs before the escapes are undone, so an escaped tab
            // stays inside its field. Empty fields are kept: two tabs in a row give an empty one
            // between them.
            fields.push_back(unescape_field(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // A row with another number of fields is reported and left out; the rest still load.
        if (fields.size() != 7) {
            ADD_FAILURE() << "malformed row: " << line.substr(0, 40);
            continue;
        }
        cases.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
    }
    return cases;
}

TEST(JsonReaderCases, EveryRowGivesItsExactOutcome) {
    const std::vector<Case> cases = load_cases();
    // The exact count catches rows lost from the file. Adding or removing a row means changing it.
    ASSERT_EQ(cases.size(), 212u);
    std::size_t run = 0;
    for (const Case& c : cases) {
        if (std::find(kSkippedRecords.begin(), kSkippedRecords.end(), c.record) != kSkippedRecords.end()) continue;
        const auto reader = readers().find(c.record);
        // A record name without a reader ends the test, since there is nothing to call. A wrong
        // outcome below is only noted, and the next rows still run.
        ASSERT_NE(reader, readers().end()) << c.id << ": no reader for " << c.record;
        EXPECT_EQ(outcome_text(reader->second(c.flavour, c.input)), c.expected) << c.id << " (" << c.note << ")";
        // The PNG note is read from bytes; for these (valid UTF-8) inputs the outcome is the same.
        if (c.record == "Meta") {
            EXPECT_EQ(outcome_text(reader->second("bytes", c.input)), c.expected) << c.id << " as bytes";
        }
        ++run;
    }
    // Naming a record that has rows in kSkippedRecords makes this fail, so rows can't be dropped
    // unnoticed.
    EXPECT_EQ(run, cases.size());
}

} // namespace
} // namespace vardello
