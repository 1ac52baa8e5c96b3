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

namespace {

// What user data keeps goes when its owner goes: rows of owners and kept values made and let go
// 200 times, the live objects counted by class before and after (CORVANTIS_COUNT_OBJECTS); a
// row prints "all back" or each class that stayed.
const char* const KeptGame = R"LUA(
local world = World:Create()
local function Counts()
	collectgarbage("collect")
	collectgarbage("collect")
	return CountObjects()
end
local ROWS = {
	{"a value's value", function() Vec3(1, 2, 3):SetUserData(Vec3(4, 5, 6)) end},
	{"two values each other's", function()
		local a, b = Vec3(1, 2, 3), Quat(0, 0, 0, 1)
		a:SetUserData(b)
		b:SetUserData(a)
	end},
	{"a chain of three values round", function()
		local a, b, c = Vec3(), Mat4(), AABB()
		a:SetUserData(b)
		b:SetUserData(c)
		c:SetUserData(a)
	end},
	{"a value its own", function() local a = Vec3() a:SetUserData(a) end},
	{"an entity and a value each other's", function()
		local e, v = Pivot:Create(), Vec3()
		e:SetUserData(v)
		v:SetUserData(e)
		e:Release()
	end},
	{"two entities each other's", function()
		local a, b = Pivot:Create(), Model:Box()
		a:SetUserData(b)
		b:SetUserData(a)
		a:Release()
		b:Release()
	end},
	{"an entity's position's value", function()
		local e = Pivot:Create()
		e.position:SetUserData(Vec3())
		e:Release()
	end},
}
for _, row in ipairs(ROWS) do
	local before = Counts()
	for _ = 1, 200 do row[2]() end
	local after = Counts()
	local stayed = {}
	for name, n in pairs(after) do
		if n > (before[name] or 0) then stayed[#stayed + 1] = name .. " +" .. (n - (before[name] or 0)) end
	end
	table.sort(stayed)
	print(row[1] .. ": " .. (#stayed == 0 and "all back" or table.concat(stayed, ", ")))
end
-- A value kept by a value that lives is still given back after collections.
local owner = Vec3()
owner:SetUserData(Quat(1, 2, 3, 4))
collectgarbage("collect")
print("a living value's value: " .. owner:GetUserData():ToString())
)LUA";

}  // namespace

TEST(UserDataGame, WhatUserDataKeepsGoesWithItsOwner) {
    ScratchDir game("userdatakept");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua", std::string(KeptGame) +
                                            "function App:Start() return true end\n"
                                            "function App:Loop() return false end\n");
    RunResult r = RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE), game.Path(), 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* row :
         {"a value's value", "two values each other's", "a chain of three values round", "a value its own",
          "an entity and a value each other's", "two entities each other's", "an entity's position's value"})
        EXPECT_TRUE(r.HasLine(std::string(row) + ": all back")) << row << "\n" << r.output;
    EXPECT_TRUE(r.HasLine("a living value's value: 1.000000,2.000000,3.000000,4.000000")) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}
