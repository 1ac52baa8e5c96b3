// Assigning an entity's `world` variable: the entity's own World (nil for an entity in none) is
// taken and changes nothing; every other value is a script error that says what was refused
// and why, the same on every run, on a live entity and (as "invalid 'self'") on a deleted one.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Each value is assigned under pcall to a crate of the current World, to a pivot made with no
// World current and to a deleted crate; one line a case, the error's lines joined by " | ".
const char* const WorldGame = R"LUA(
local other = World:Create()
local released = World:Create()
released:Release()
local world = World:Create()
local crate = Model:Box()
World:SetCurrent(nil)
local loose = Pivot:Create()
World:SetCurrent(world)
local dead = Model:Box()
dead:Release()

local VALUES = {
	{"nil", function() return nil end},
	{"number", function() return 5 end},
	{"string", function() return "world" end},
	{"pivot", function() return loose end},
	{"current World", function() return world end},
	{"another World", function() return other end},
	{"released World", function() return released end},
}
local ENTITIES = {{"live", crate}, {"worldless", loose}, {"deleted", dead}}

for _, entity in ipairs(ENTITIES) do
	for _, value in ipairs(VALUES) do
		local ok, message = pcall(function() entity[2].world = value[2]() end)
		message = ok and "taken" or tostring(message):gsub("^.-:%d+: ", ""):gsub("%s+$", ""):gsub("\n%s*", " | ")
		print(entity[1] .. ", " .. value[1] .. ": " .. message)
	end
end
print("crate's world kept: " .. tostring(crate.world == world))
loose:Release()
print("the game goes on")
)LUA";

const char* const Refused =
    "; only the entity's own World (nil when it is in none) may be assigned: an entity never "
    "moves to another World.";

}  // namespace

TEST(WorldVariableGame, AnyValueButTheEntitysOwnWorldIsAScriptErrorSayingWhy) {
    ScratchDir game("world-variable");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua", std::string(WorldGame) +
                                            "function App:Start() return true end\n"
                                            "function App:Loop() return false end\n");
    const std::string wrongType = "invalid type in variable assignment. | value is '";
    const std::string wrongValue = "invalid value in variable assignment. | value is ";
    const std::string released = "invalid value in accessing variable 'world' | value is a World that was released.";
    const std::string deleted = "invalid 'self' in accessing variable 'world'";
    const std::string expected[] = {
        "live, nil: " + wrongValue + "nil" + Refused,
        "live, number: " + wrongType + "number'; 'World' expected.",
        "live, string: " + wrongType + "string'; 'World' expected.",
        "live, pivot: " + wrongType + "Pivot'; 'World' expected.",
        "live, current World: taken",
        "live, another World: " + wrongValue + "another World" + Refused,
        "live, released World: " + released,
        "worldless, nil: taken",
        "worldless, number: " + wrongType + "number'; 'World' expected.",
        "worldless, string: " + wrongType + "string'; 'World' expected.",
        "worldless, pivot: " + wrongType + "Pivot'; 'World' expected.",
        "worldless, current World: " + wrongValue + "a World" + Refused,
        "worldless, another World: " + wrongValue + "a World" + Refused,
        "worldless, released World: " + released,
        "deleted, nil: " + deleted,
        "deleted, number: " + deleted,
        "deleted, string: " + deleted,
        "deleted, pivot: " + deleted,
        "deleted, current World: " + deleted,
        "deleted, another World: " + deleted,
        "deleted, released World: " + deleted,
        "crate's world kept: true",
        "the game goes on",
    };
    // The refusal once read a record nothing had filled: a crash or a garbled line on some
    // runs only. Every run says the same.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        RunResult result = RunEngine(game.Path(), {}, 120);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        for (const std::string& line : expected) EXPECT_TRUE(result.HasLine(line)) << line << "\n" << result.output;
        EXPECT_FALSE(result.HasSanitizerReport()) << result.output;
    }
}
