// An object's user data as a game uses it: SetUserData of each kind of value, then
// GetUserData. A userdata set (an engine object, a value, any other userdata) comes back as
// the very value that was set; nil comes back as nil; what is not a userdata, and an engine
// object already deleted, is a script error; the game goes on after each.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// One line a row: what SetUserData did (under pcall: "taken" or its error's first line) and
// what GetUserData gave back, set on a live pivot.
const char* const UserDataGame = R"LUA(
local world = World:Create()
local dead = Model:Box()
dead:Release()

local function Describe(set, got)
	if got == nil then return "nil" end
	if rawequal(set, got) then return "the same value" end
	return "a different " .. type(got)
end

local ROWS = {
	{"nil", function() return nil end},
	{"number", function() return 5 end},
	{"string", function() return "crate" end},
	{"table", function() return {} end},
	{"function", function() return print end},
	{"boolean", function() return true end},
	{"engine object", function() return Model:Box() end},
	{"value", function() return Vec3(1, 2, 3) end},
	{"deleted engine object", function() return dead end},
	{"full userdata", function() return newproxy(true) end},
	{"file", function() return io.stdout end},
}
for _, row in ipairs(ROWS) do
	local owner = Pivot:Create()
	local value = row[2]()
	local ok, message = pcall(owner.SetUserData, owner, value)
	message = ok and "taken" or tostring(message):gsub("^.-:%d+: ", ""):gsub("\n.*", "")
	print(row[1] .. ": " .. message .. "; gives back " .. Describe(value, owner:GetUserData()))
	owner:Release()
end

-- The owner as its own user data; an engine object deleted after it was set.
local owner = Pivot:Create()
owner:SetUserData(owner)
print("the owner itself: gives back " .. Describe(owner, owner:GetUserData()))
local crate = Model:Box()
owner:SetUserData(crate)
crate:Release()
local got = owner:GetUserData()
print("an engine object deleted since: gives back " .. Describe(crate, got) .. ", which says " ..
	select(2, pcall(got.GetClassName, got)))
owner:SetUserData(nil)
print("set to nil again: gives back " .. Describe(nil, owner:GetUserData()))

-- A value with no other reference lives while it is the user data; it goes with its owner.
owner:SetUserData(Vec3(4, 5, 6))
collectgarbage("collect")
print("a value kept as user data after a collection: " .. owner:GetUserData():ToString())
local proxy = newproxy(true)
getmetatable(proxy).__gc = function() print("the owner's userdata is let go") end
owner:SetUserData(proxy)
proxy = nil
collectgarbage("collect")
print("owner released")
owner:Release()
collectgarbage("collect")
print("the game goes on")
)LUA";

}  // namespace

TEST(UserDataGame, WhatIsSetIsGivenBackOrRefused) {
    ScratchDir game("userdata");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua", std::string(UserDataGame) +
                                            "function App:Start() return true end\n"
                                            "function App:Loop() return false end\n");
    RunResult r = RunEngine(game.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string wrongType = "error in function 'SetUserData'.";
    const std::string expected[] = {
        "nil: taken; gives back nil",
        "number: " + wrongType + "; gives back nil",
        "string: " + wrongType + "; gives back nil",
        "table: " + wrongType + "; gives back nil",
        "function: " + wrongType + "; gives back nil",
        "boolean: " + wrongType + "; gives back nil",
        "engine object: taken; gives back the same value",
        "value: taken; gives back the same value",
        "deleted engine object: invalid 'data' in function 'SetUserData'; gives back nil",
        "full userdata: taken; gives back the same value",
        "file: taken; gives back the same value",
        "the owner itself: gives back the same value",
        "an engine object deleted since: gives back the same value, which says invalid 'self' in function "
        "'GetClassName'",
        "set to nil again: gives back nil",
        "a value kept as user data after a collection: 4.000000, 5.000000, 6.000000",
        "owner released",
        "the owner's userdata is let go",
        "the game goes on",
    };
    for (const std::string& line : expected) EXPECT_TRUE(r.HasLine(line)) << "missing: " << line << "\n" << r.output;
    // The proxy is let go only once its owner is gone.
    EXPECT_LT(r.output.find("owner released"), r.output.find("the owner's userdata is let go")) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}
