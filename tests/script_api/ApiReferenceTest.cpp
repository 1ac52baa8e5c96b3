// The script API reference (docs/reference.md) against what a fresh state registers: every
// class with its base, every form of every function, every variable and every constant with
// its value, and nothing the state does not have. scripts/apidoc.py writes the reference from
// the binding declarations; the test ApiReference.UpToDate checks that it is current.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "script_api/Script.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

// The reference's sections ("## Name") with their lines.
std::map<std::string, std::vector<std::string>> Sections(const std::string& text) {
    std::map<std::string, std::vector<std::string>> sections;
    std::vector<std::string>* current = nullptr;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0)
            current = &sections[line.substr(3)];
        else if (current)
            current->push_back(line);
    }
    return sections;
}

// The signatures of a section: the first code span of each list item and table row, as many
// times as the forms it stands for (a line of forms a script calls alike says "(N declared
// forms").
std::vector<std::string> Signatures(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    static const std::regex alike("` \\((\\d+) declared forms");
    for (const std::string& line : lines) {
        if (line.rfind("- `", 0) != 0 && line.rfind("| `", 0) != 0) continue;
        size_t end = line.find('`', 3);
        if (end == std::string::npos) continue;
        std::smatch m;
        int forms = std::regex_search(line, m, alike) ? std::stoi(m[1]) : 1;
        for (int i = 0; i < forms; ++i) out.push_back(line.substr(3, end - 3));
    }
    return out;
}

// How the reference writes a registered name: the pattern its signature matches.
std::regex Pattern(const std::string& owner, const std::string& name, Script::Registration::Kind kind) {
    static const std::map<std::string, std::string> operators = {
        {".add", " \\+ "}, {".sub", " - "}, {".mul", " \\* "},    {".div", " / "},    {".eq", " == "},
        {".lt", " < "},    {".le", " <= "}, {".geti", "\\] -> "}, {".seti", "\\] = "}};
    if (kind == Script::Registration::Constant) return std::regex("^" + owner + "\\." + name + "$");
    if (kind == Script::Registration::Variable) return std::regex("^\\w+\\." + name + ": ");
    if (owner.empty()) return std::regex("^" + name + "\\(");
    // A constructor's three registrations: Class:new, Class:new_local and the call Class(...).
    if (name == "new" || name == "new_local" || name == ".call") return std::regex("^" + owner + "\\(");
    auto op = operators.find(name);
    if (op != operators.end()) return std::regex(op->second);
    return std::regex("^\\w+:" + name + "\\(");
}

class ApiReference : public CorvantisTest::RecordedScriptTest {};

}  // namespace

TEST_F(ApiReference, DescribesEveryRegisteredClassAndMember) {
    const std::string path = std::string(CORVANTIS_SOURCE_DIR) + "/docs/reference.md";
    ASSERT_TRUE(CorvantisTest::FileExists(path)) << path;
    auto sections = Sections(CorvantisTest::ReadFile(path));
    ASSERT_TRUE(sections.count("Callbacks"));

    // Registrations per class (the globals under "Global functions"), in order.
    std::map<std::string, std::vector<const Script::Registration*>> members;
    std::map<std::string, std::string> bases;
    for (const auto& r : log) {
        if (r.kind == Script::Registration::Class) bases[r.name] = r.base;
        if (r.kind == Script::Registration::Function || r.kind == Script::Registration::Variable ||
            r.kind == Script::Registration::Constant)
            members[r.module].push_back(&r);
    }
    ASSERT_EQ(bases.size(), 65u);
    for (const auto& [name, base] : bases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(sections.count(name)) << "no section for the class";
        const auto& lines = sections[name];
        std::string wanted = base.empty() ? "Base: none." : "Base: [" + base + "](#";
        bool found = false;
        for (const std::string& line : lines) found = found || line.rfind(wanted, 0) == 0;
        EXPECT_TRUE(found) << wanted;
    }
    ASSERT_TRUE(sections.count("Global functions"));
    for (auto& [owner, registered] : members) {
        const std::string section = owner.empty() ? "Global functions" : owner;
        SCOPED_TRACE(section);
        ASSERT_TRUE(sections.count(section));
        std::vector<std::string> signatures = Signatures(sections[section]);
        // Each registered form has its own signature; a constructor's three registrations
        // (new, new_local, the class call) share one.
        std::map<std::pair<std::string, int>, int> forms;
        int expected = 0;
        for (const Script::Registration* r : registered) {
            forms[{r->name, r->kind}] += 1;
            if (r->name != "new_local" && r->name != ".call") ++expected;
        }
        EXPECT_EQ(static_cast<int>(signatures.size()), expected) << "signatures in the section";
        for (const auto& [key, count] : forms) {
            std::regex pattern = Pattern(owner, key.first, static_cast<Script::Registration::Kind>(key.second));
            int seen = 0;
            for (const std::string& s : signatures) seen += std::regex_search(s, pattern);
            EXPECT_EQ(seen, count) << key.first;
        }
    }
}

TEST_F(ApiReference, GivesEachConstantItsValue) {
    auto sections = Sections(CorvantisTest::ReadFile(std::string(CORVANTIS_SOURCE_DIR) + "/docs/reference.md"));
    int checked = 0;
    for (const auto& r : log) {
        if (r.kind != Script::Registration::Constant) continue;
        const std::string name = r.module + "." + r.name;
        std::string value;
        for (const std::string& line : sections[r.module])
            if (line.rfind("| `" + name + "` | ", 0) == 0) {
                value = line.substr(name.size() + 7);
                value = value.substr(0, value.find(" |"));
            }
        EXPECT_EQ(value, Eval(name)) << name;
        ++checked;
    }
    EXPECT_EQ(checked, 202);
}
