// Finalizers that raise while the engine works: an entity's "Delete" leaves a finalizer
// (newproxy or ffi.gc) that raises and makes the next one, with the collector set to finish a
// cycle at every step, and allocates on: the collector's next step, due inside the engine's
// operation, runs it. The engine's operation (a release, a clear) finishes as on a plain return, the error ends as a
// "Lua Error: " line, and the game goes on, through the executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const game = R"LUA(
local case = (System:GetProperty("case", ""))
local kind = (System:GetProperty("kind", ""))
local ffi = package.loaded.ffi or package.preload.ffi()

-- A storm of raising finalizers: an object left to the collector whose finalizer raises and
-- leaves the next one, COUNT times, with a collector that finishes a cycle at every step.
LEFT = 0
local function Bomb()
    local function fire()
        LEFT = LEFT - 1
        if LEFT > 0 then
            Bomb()
        else
            collectgarbage("setpause", 200)
            collectgarbage("setstepmul", 200)
        end
        error("finalizer raised")
    end
    if kind == "ffi" then
        ffi.gc(ffi.new("char[1]"), fire)
    else
        getmetatable(newproxy(true)).__gc = fire
    end
end
function Storm(count)
    LEFT = count
    collectgarbage("setpause", 0)
    collectgarbage("setstepmul", 1000000)
    Bomb()
end

local function alive(o) return o ~= nil and pcall(function() return o:GetClassName() end) end

local window = Window:Create("gc", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
local parent = Pivot:Create()
local boxes = {}
for i = 1, 4 do
    boxes[i] = Model:Box(i == 1 and parent or nil)
    boxes[i]:SetScript("Scripts/Box.lua")
end

OPERATIONS = {
    ["release"] = function() boxes[1]:Release() end,
    ["release parent"] = function() parent:Release() end,
    ["clear"] = function() world:Clear() end,
    ["force clear"] = function() world:Clear(true) end,
}
local ok = pcall(OPERATIONS[case])
LEFT = 0
collectgarbage("setpause", 200)
collectgarbage("setstepmul", 200)
pcall(collectgarbage)
pcall(collectgarbage)
local left = 0
for i = 1, 4 do if alive(boxes[i]) then left = left + 1 end end
print(case .. ": " .. left .. " boxes left")
-- The engine goes on.
local other = Model:Box()
for n = 1, 3 do
    Time:Step(60)
    if World:GetCurrent() then World:GetCurrent():Update() World:GetCurrent():Render() end
end
context:Sync(false)
print("game goes on")
)LUA";

const char* const boxScript = R"LUA(
function Script:Delete()
    if not STORMED then
        STORMED = true
        Storm(20)
    end
    self.gone = string.rep("gone", 4096)
end
)LUA";

}  // namespace

TEST(FinalizerGame, AFinalizerRaisingDuringAReleaseOrAClearEndsAsALuaErrorLine) {
    CORVANTIS_REQUIRE(std::getenv("DISPLAY") != nullptr, "the game needs a display (run under xvfb-run)");
    ScratchDir dir{"finalizer-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", std::string("function App:Start()\n") + "return true end\n" +
                                           "function App:Loop() return false end\n" + game);
    WriteFile(dir / "Scripts/Box.lua", boxScript);
    // The operation, and how many of the four boxes it leaves.
    const struct {
        const char* operation;
        int left;
    } cases[] = {{"release", 3}, {"release parent", 3}, {"clear", 0}, {"force clear", 0}};
    for (const char* kind : {"newproxy", "ffi"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind) + ", " + c.operation);
            RunResult r = RunEngine(dir.Path(), {"+case", c.operation, "+kind", kind});
            EXPECT_TRUE(r.HasLine(std::string(c.operation) + ": " + std::to_string(c.left) + " boxes left"))
                << r.output;
            EXPECT_TRUE(r.HasLine("game goes on")) << r.output;
            EXPECT_NE(r.output.find("Lua Error: "), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("finalizer raised"), std::string::npos) << r.output;
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
        }
}

namespace {

// A game calling the engine's own finalizers by hand: each case reaches them through the
// registry and the metatables, then runs nested scripts, makes values and entities, and
// collects.
const char* const handcalls = R"LUA(
local case = (System:GetProperty("case", ""))
local registry = debug.getregistry()

-- Every finalizer reachable from the registry and the globals, and every userdata.
local function Reachable()
    local seen, finalizers, userdata = {}, {}, {}
    local function walk(v)
        local t = type(v)
        if (t ~= "table" and t ~= "userdata" and t ~= "function") or seen[v] then return end
        seen[v] = true
        if t == "userdata" then userdata[#userdata + 1] = v end
        local mt = debug.getmetatable(v)
        if mt then
            local gc = rawget(mt, "__gc")
            if gc and not seen[gc] then finalizers[#finalizers + 1] = gc end
            walk(mt)
        end
        if t == "table" then for k, x in next, v do walk(k) walk(x) end end
        if t == "function" then
            local i = 1
            while debug.getupvalue(v, i) do walk(select(2, debug.getupvalue(v, i))) i = i + 1 end
        end
        if t ~= "table" then walk(debug.getfenv(v)) end
    end
    walk(registry)
    walk(_G)
    return finalizers, userdata
end

local keep = {Vec3(1, 2, 3), Mat4(), Pivot:Create(), Vec3:new(4, 5, 6), newproxy(true)}
CASES = {
    ["registry boxes"] = function()
        for k, v in pairs(registry) do
            if type(k) == "userdata" and type(v) == "userdata" then
                local mt = debug.getmetatable(v)
                if mt and mt.__gc then mt.__gc(v) mt.__gc(v) end
            end
        end
    end,
    ["every finalizer on every userdata"] = function()
        local finalizers, userdata = Reachable()
        for _, gc in ipairs(finalizers) do
            for _, u in ipairs(userdata) do
                if u ~= io.stdout and u ~= io.stderr then pcall(gc, u) pcall(gc, u) end
            end
        end
    end,
    -- The engine's own finalizers are kept as they are (the runtime's box is still known by
    -- its finalizer when the state closes: a leak under the sanitizer build otherwise).
    ["metatables given again"] = function()
        local _, userdata = Reachable()
        for _, u in ipairs(userdata) do
            local mt = debug.getmetatable(u)
            local gc = mt and rawget(mt, "__gc")
            if gc then
                debug.setmetatable(u, mt)
                assert(rawget(mt, "__gc") == gc, "a finalizer of the engine was replaced")
            end
        end
    end,
    ["registry boxes dropped"] = function()
        for k, v in pairs(registry) do
            if type(k) == "userdata" and type(v) == "userdata" then registry[k] = nil end
        end
        collectgarbage()
        collectgarbage()
    end,
}
CASES[case]()
for i = 1, 3 do Interpreter:ExecuteString("x = (x or 0) + 1") end
for _, v in ipairs(keep) do pcall(function() return v.x or v:GetClassName() end) end
keep = nil
collectgarbage()
local world = World:Create()
local box = Model:Box()
box:SetPosition(Vec3(1, 2, 3) + Vec3(1, 1, 1))
world:Update()
print(case .. ": " .. x .. " nested runs, box at " .. box:GetPosition().x)
)LUA";

}  // namespace

TEST(FinalizerGame, EngineFinalizersCalledByTheGameLeaveItRunning) {
    ScratchDir dir{"finalizer-hand"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", std::string("function App:Start()\n") + "return true end\n" +
                                           "function App:Loop() return false end\n" + handcalls);
    for (const char* c :
         {"registry boxes", "every finalizer on every userdata", "metatables given again", "registry boxes dropped"}) {
        SCOPED_TRACE(c);
        RunResult r = RunEngine(dir.Path(), {"+case", c});
        EXPECT_TRUE(r.HasLine(std::string(c) + ": 3 nested runs, box at 2")) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
    }
}

namespace {

// A finalizer armed to run at a binding's result push: a cycle is finished first, then the
// garbage object is made just before the call, with the collector set to run a whole cycle at
// its next step, so that a step the engine makes due while it makes the new entity would come
// at the first allocation after its work: the result's push, or a lookup the copy of a
// scripted box makes in the entity's script. The finalizer releases, clears or force-clears
// the World the new entity belongs to.
const char* const pushes = R"LUA(
local ffi = package.loaded.ffi or package.preload.ffi()
FIRED = 0
local function Arm(kind, action, world)
    collectgarbage()
    local function fire()
        FIRED = FIRED + 1
        if action == "release" then world:Release()
        elseif action == "clear" then world:Clear()
        else world:Clear(true) end
    end
    if kind == "ffi" then
        ffi.gc(ffi.new("char[1]"), fire)
    else
        getmetatable(newproxy(true)).__gc = fire
    end
    collectgarbage("setpause", 0)
    collectgarbage("setstepmul", 1000000)
end

local makers = {
    ["Pivot:Create"] = function() return Pivot:Create() end,
    ["Model:Box"] = function() return Model:Box() end,
    ["Copy"] = function(box) return box:Copy() end,
    ["Instance"] = function(box) return box:Instance() end,
}
local count = 0
for _, kind in ipairs({"newproxy", "ffi"}) do
    for _, action in ipairs({"release", "clear", "force clear"}) do
        for _, name in ipairs({"Pivot:Create", "Model:Box", "Copy", "Instance"}) do
            local world = World:Create()
            local box = Model:Box()
            box:SetScript("Scripts/Box.lua")
            box:Copy():Release()
            local maker = makers[name]
            local fired = FIRED
            Arm(kind, action, world)
            local made = maker(box)
            collectgarbage("setpause", 200)
            collectgarbage("setstepmul", 200)
            local alive = pcall(function() return made:GetClassName() end)
            collectgarbage()
            if FIRED == fired + 1 and made ~= nil then count = count + 1 end
            if action ~= "release" then world:Release() end
            print(kind .. ", " .. action .. ", " .. name .. ": handed out " .. tostring(made ~= nil))
        end
    end
end
print(count .. " finalizers ran")
local world = World:Create()
local other = Model:Box()
world:Update()
print("game goes on")
)LUA";

}  // namespace

TEST(FinalizerGame, AFinalizerDueAtABindingsResultPushFreesNothingTheBindingHandsOut) {
    ScratchDir dir{"finalizer-push"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", std::string("function App:Start()\n") + "return true end\n" +
                                           "function App:Loop() return false end\n" + pushes);
    WriteFile(dir / "Scripts/Box.lua", "function Script:Start() end\n");
    RunResult r = RunEngine(dir.Path());
    EXPECT_TRUE(r.HasLine("24 finalizers ran")) << r.output;
    EXPECT_TRUE(r.HasLine("game goes on")) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

TEST(FinalizerGame, AScriptRestartingTheCollectorLeavesTheEngineWorkAfterItHeld) {
    // The game stopped the collector; an entity's script file restarts it on its first load
    // and leaves a raising finalizer, with the collector set to finish a cycle at every step.
    // The engine's work after the file's run (the rest of the attachment) is still held: the
    // finalizer runs in a script (or a binding, once its work is done), and the entity has its
    // whole script.
    ScratchDir dir{"finalizer-restart"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"LUA(
function App:Start() return true end
function App:Loop() return false end
collectgarbage("stop")
local entity = Pivot:Create()
pcall(entity.SetScript, entity, "Scripts/Restart.lua")
collectgarbage("setpause", 200)
collectgarbage("setstepmul", 200)
pcall(collectgarbage)
local script = entity.script
print("attached: " .. tostring(script ~= nil and script.entity == entity and script.kind == "restart"))
print("finalized: " .. tostring(FINALIZED))
)LUA");
    WriteFile(dir / "Scripts/Restart.lua", R"LUA(
Script.kind = "restart"
collectgarbage("restart")
collectgarbage("setpause", 0)
collectgarbage("setstepmul", 1000000)
getmetatable(newproxy(true)).__gc = function()
    FINALIZED = true
    error("finalizer raised")
end
)LUA");
    RunResult r = RunEngine(dir.Path());
    EXPECT_TRUE(r.HasLine("attached: true")) << r.output;
    EXPECT_TRUE(r.HasLine("finalized: true")) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

namespace {

// Finalizers that raise while compiled code allocates: each frame makes 200 values whose
// finalizer raises at every 50th call (a text, 42, a table, nothing, in turn), then a loop the
// JIT compiles allocates tables that escape it, so that the collector's steps, and the
// finalizers, come from the compiled loop. LuaJIT calls a finalizer protected and raises its
// error again from the step: out of a compiled loop that unwind used to end the process.
const char* const raising = R"LUA(
local kind = (System:GetProperty("kind", ""))
local protected = System:GetProperty("pcall", "") == "yes"
local ffi = package.loaded.ffi or package.preload.ffi()
RAN = 0
local raises = {
    function() error("finalizer raised") end,
    function() error(42) end,
    function() error({}) end,
    function() error() end,
}
local function Finalize()
    RAN = RAN + 1
    if RAN % 50 == 0 then raises[RAN / 50 % 4 + 1]() end
end
local shared = newproxy(true)
getmetatable(shared).__gc = Finalize
local Struct = ffi.metatype("struct { int x; }", {__gc = Finalize})
-- A handle class inheriting through a metatable of its own, given to handles before its
-- finalizer is set with rawset, and replaced with rawset once a frame after making more.
local Base = {}
function Base:Name() return "handle" end
local Inherits = {__index = Base}
local Handle = setmetatable({}, Inherits)
Handle.__index = Handle
local first = newproxy()
debug.setmetatable(first, Handle)
local makers = {
    ["newproxy"] = function() getmetatable(newproxy(true)).__gc = Finalize end,
    ["newproxy shared"] = function() local p = newproxy(shared) end,
    ["rawset"] = function() rawset(getmetatable(newproxy(true)), "__gc", Finalize) end,
    ["debug.setmetatable"] = function() debug.setmetatable(newproxy(), {__gc = Finalize}) end,
    ["ffi.gc"] = function() ffi.gc(ffi.new("char[8]"), Finalize) end,
    ["ffi.metatype"] = function() local s = Struct() end,
    ["class rawset"] = function() debug.setmetatable(newproxy(), Handle) end,
}
local make = makers[kind]
local function Frame()
    for i = 1, 200 do make() end
    if kind == "class rawset" then rawset(Handle, "__gc", function(...) return Finalize(...) end) end
    local ring, sum = {}, 0
    for i = 1, 5000 do
        local t = {i}
        ring[i % 64 + 1] = t
        sum = sum + t[1]
    end
    -- pcall still catches the errors of the code it runs.
    if protected then error("frame error") end
    return sum
end
local frame, caught = 0, 0
function App:Start() return true end
function App:Loop()
    frame = frame + 1
    if protected then
        local ok, message = pcall(Frame)
        if not ok and tostring(message):find("frame error", 1, true) then caught = caught + 1 end
    else
        Frame()
    end
    if frame < 30 then return true end
    print(string.format("%s: 30 frames, %s finalizers ran, %d errors caught", kind, tostring(RAN > 4000), caught))
    -- What the game sees of the class is what it made.
    local keys = {}
    for k in pairs(Handle) do keys[#keys + 1] = k end
    table.sort(keys)
    print(string.format("class: %s, metatable %s, inherits %s", table.concat(keys, " "),
                        tostring(getmetatable(Handle) == Inherits and rawget(Inherits, "__newindex") == nil),
                        first:Name()))
    return false
end
)LUA";

}  // namespace

TEST(FinalizerGame, AFinalizerRaisingInCompiledCodeIsALuaErrorLineAndTheGameGoesOn) {
    ScratchDir dir{"finalizer-compiled"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", raising);
    for (const char* kind :
         {"newproxy", "newproxy shared", "rawset", "debug.setmetatable", "ffi.gc", "ffi.metatype", "class rawset"})
        for (const char* protect : {"no", "yes"}) {
            SCOPED_TRACE(std::string(kind) + ", pcall " + protect);
            RunResult r = RunEngine(dir.Path(), {"+kind", kind, "+pcall", protect});
            const std::string caught = std::string(protect) == "yes" ? "30" : "0";
            EXPECT_TRUE(r.HasLine(std::string(kind) + ": 30 frames, true finalizers ran, " + caught + " errors caught"))
                << r.output;
            // Each error value is one line: a text named by the finalizer's file and line.
            EXPECT_TRUE(r.HasLine("Lua Error: Scripts/App.lua:7: finalizer raised")) << r.output;
            EXPECT_TRUE(r.HasLine("Lua Error: Scripts/App.lua:8: 42")) << r.output;
            EXPECT_TRUE(r.HasLine("Lua Error: {}")) << r.output;
            EXPECT_TRUE(r.HasLine("Lua Error: nil")) << r.output;
            EXPECT_EQ(r.output.find("frame error"), std::string::npos) << r.output;
            const std::string gc = std::string(kind) == "class rawset" ? "__gc " : "";
            EXPECT_TRUE(r.HasLine("class: " + gc + "__index, metatable true, inherits handle")) << r.output;
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
        }
}

namespace {

// An ordinary level: 20 crates falling on a floor and 10 characters walking, whose "Collision"
// and UpdateWorld functions make finalizable values (and tables) as they play; every 50th
// finalizer raises 42 or a table.
const char* const level = R"LUA(
local kind = (System:GetProperty("kind", ""))
local ffi = package.loaded.ffi or package.preload.ffi()
RAN, UPDATES, HITS = 0, 0, 0
function Finalize()
    RAN = RAN + 1
    if RAN % 100 == 0 then error(42) elseif RAN % 50 == 0 then error({}) end
end
function Make(count)
    local list = {}
    for i = 1, count do
        if kind == "ffi.gc" then
            list[i % 8 + 1] = ffi.gc(ffi.new("char[8]"), Finalize)
        else
            local p = newproxy(true)
            getmetatable(p).__gc = Finalize
            list[i % 8 + 1] = {p, i}
        end
    end
end

local function Write(path, text)
    local f = io.open(path, "w")
    f:write(text)
    f:close()
end
Write("Scripts/Crate.lua", [[
function Script:Collision(entity, position, normal, speed)
    HITS = HITS + 1
    Make(2)
end
]])
Write("Scripts/Walker.lua", [[
function Script:UpdateWorld()
    UPDATES = UPDATES + 1
    self.entity:SetInput(0, 1)
    Make(10)
end
]])

local world = World:Create()
local floor = Pivot:Create()
floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 200, 1, 200))
floor:SetPosition(0, -0.5, 0)
for i = 1, 20 do
    local crate = Pivot:Create()
    crate:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1))
    crate:SetPosition((i % 8) * 3 - 12, 2 + (i % 3), math.floor(i / 8) * 3 - 6)
    crate:SetMass(1)
    crate:SetScript("Scripts/Crate.lua")
end
for i = 1, 10 do
    local walker = Pivot:Create()
    walker:SetPosition((i % 10) * 4 - 20, 0, 20 + math.floor(i / 10) * 4)
    walker:SetMass(1)
    walker:SetPhysicsMode(Entity.CharacterPhysics)
    walker:SetScript("Scripts/Walker.lua")
end

local frame = 0
function App:Start() return true end
function App:Loop()
    frame = frame + 1
    Time:Step(20)
    world:Update()
    if frame < 50 then return true end
    UPDATES = 0
    world:Update()
    print(string.format("%s: %d walkers updated, crates hit %s, finalizers ran %s", kind, UPDATES,
                        tostring(HITS > 20), tostring(RAN > 2000)))
    return false
end
)LUA";

}  // namespace

TEST(FinalizerGame, FinalizersRaisingInALevelsFunctionsLeaveEveryEntityPlaying) {
    ScratchDir dir{"finalizer-level"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", level);
    for (const char* kind : {"newproxy", "ffi.gc"}) {
        SCOPED_TRACE(kind);
        RunResult r = RunEngine(dir.Path(), {"+kind", kind});
        // No function failed: every walker's UpdateWorld is still called.
        EXPECT_TRUE(r.HasLine(std::string(kind) + ": 10 walkers updated, crates hit true, finalizers ran true"))
            << r.output;
        EXPECT_TRUE(r.HasLine("Lua Error: Scripts/App.lua:7: 42")) << r.output;
        EXPECT_TRUE(r.HasLine("Lua Error: {}")) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
    }
}
