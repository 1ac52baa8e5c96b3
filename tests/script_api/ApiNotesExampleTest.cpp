// The examples of docs/api-notes.md and docs/scene-files.md, run through the executable: each
// ```lua block followed by a ```prints block is a script of its own, and the lines it prints
// (with the engine's error lines) must be the ```prints block, line for line. A statement of
// the pages that stops being true fails here with the example's place in its page.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

struct Example {
    std::string where;  // "docs/api-notes.md:120 (Vec3)"
    std::string code;
    std::vector<std::string> prints;
};

// A page's examples, in order. A ```prints block belongs to the ```lua block right above it
// (blank lines between them allowed); a ```lua block without one is no example.
std::vector<Example> ReadExamples(const std::string& page, const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<Example> examples;
    std::string heading;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("# ", 0) == 0 || lines[i].rfind("## ", 0) == 0) heading = lines[i];
        if (lines[i] != "```lua") continue;
        Example example;
        example.where = page + ":" + std::to_string(i + 1) + " (" + heading + ")";
        size_t j = i + 1;
        for (; j < lines.size() && lines[j] != "```"; ++j) example.code += lines[j] + "\n";
        size_t k = j + 1;
        while (k < lines.size() && lines[k].empty()) ++k;
        if (k >= lines.size() || lines[k] != "```prints") continue;
        for (++k; k < lines.size() && lines[k] != "```"; ++k) example.prints.push_back(lines[k]);
        examples.push_back(example);
        i = k;
    }
    return examples;
}

// The game that runs the examples, one after the other, from the one given as "+first". Each
// runs through dofile (an error in one is its "Lua Error: " line and ends only that one) with a
// `print` that marks each line it prints, so that the engine's own lines ("Loading ...", a
// sound library's complaints) are told apart; of those, the error lines count.
const char* const runner = R"LUA(
local first = tonumber((System:GetProperty("first", "1")))
local count = tonumber((System:GetProperty("count", "0")))
local print_ = print
for n = first, count do
    print_("--- example " .. n .. " starts ---")
    print = function(...)
        print_("--- the example prints ---")
        return print_(...)
    end
    local ran = dofile("Scripts/Examples/" .. n .. ".lua")
    print = print_
    collectgarbage()
    if ran then print_("--- example " .. n .. " ends ---") end
end
)LUA";

struct Outcome {
    std::vector<std::string> prints;  // what the example printed, and the engine's error lines
    bool started = false, ended = false;
};

// Runs the examples from `first` on in one game; an example that ends the program (a fatal
// error) leaves the ones after it not started.
void RunFrom(const std::string& game, size_t first, std::vector<Outcome>& outcomes, std::string& output) {
    RunResult run =
        RunEngine(game, {"+first", std::to_string(first + 1), "+count", std::to_string(outcomes.size())}, 120);
    output = run.output;
    Outcome* current = nullptr;
    bool printed = false;
    auto endsWith = [](const std::string& line, const std::string& tail) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const std::string& line : run.Lines()) {
        const bool mark = line.rfind("--- example ", 0) == 0;
        if (mark && endsWith(line, " starts ---")) {
            size_t n = std::stoul(line.substr(12)) - 1;
            current = n < outcomes.size() ? &outcomes[n] : nullptr;
            if (current) current->started = true;
        } else if (mark && endsWith(line, " ends ---")) {
            if (current) current->ended = true;
            current = nullptr;
        } else if (line == "--- the example prints ---") {
            printed = true;
            continue;
        } else if (current && (printed || line.rfind("Lua Error: ", 0) == 0 || line.rfind("Error: ", 0) == 0)) {
            current->prints.push_back(line);
        }
        printed = false;
    }
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "  " + line + "\n";
    return out;
}

// Runs every example of the page (a path below the source folder) and holds each to its
// ```prints block.
void RunPageExamples(const std::string& page, size_t least) {
    const std::vector<Example> examples = ReadExamples(page, ReadFile(std::string(CORVANTIS_SOURCE_DIR) + "/" + page));
    ASSERT_GE(examples.size(), least) << page << " lost its examples";
    ScratchDir game("pageexamples");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua", runner);
    for (size_t i = 0; i < examples.size(); ++i)
        WriteFile(game / ("Scripts/Examples/" + std::to_string(i + 1) + ".lua"), examples[i].code);
    // One game runs them all; after an example that ends the program, another runs the rest.
    std::vector<Outcome> outcomes(examples.size());
    std::string output;
    for (size_t first = 0; first < examples.size();) {
        RunFrom(game.Path(), first, outcomes, output);
        size_t next = first;
        while (next < examples.size() && outcomes[next].started) ++next;
        if (next == first) {
            ADD_FAILURE() << "the examples did not start:\n" << output;
            break;
        }
        first = next;
    }
    for (size_t i = 0; i < examples.size(); ++i) {
        const Example& example = examples[i];
        const Outcome& outcome = outcomes[i];
        SCOPED_TRACE(example.where);
        EXPECT_TRUE(outcome.ended) << "the example did not run to its end:\n"
                                   << example.code << "it printed:\n"
                                   << Joined(outcome.prints);
        EXPECT_EQ(outcome.prints, example.prints) << "the example:\n"
                                                  << example.code << "prints:\n"
                                                  << Joined(outcome.prints) << "the notes say:\n"
                                                  << Joined(example.prints);
    }
}

}  // namespace

TEST(ApiNotes, EveryExamplePrintsWhatTheNotesSay) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    RunPageExamples("docs/api-notes.md", 30);
}

// The scene file and material file layouts: a map and a prefab written by a script and
// loaded, a material file read back.
TEST(SceneFilesPage, EveryExamplePrintsWhatThePageSays) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    RunPageExamples("docs/scene-files.md", 2);
}
