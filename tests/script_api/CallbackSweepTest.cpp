// The callback-lifetime sweep: for every script function the engine calls (an entity's
// "Start", "UpdateWorld", "UpdatePhysics", "Collision", "Draw", "DrawEach", "PostRender" and
// "Delete", a camera's "Render", the World's enumeration callbacks and the map loader's hook;
// the "Start" of a copy, an instance, a cached prefab's instance and a prefab a map places,
// run by the copy or load of a tree holding the scripted entity; the "Delete" of a child run
// by its parent's destruction and the "Delete" run by its World's destruction),
// a game whose callback releases, clears or re-parents each object it can reach (its entity,
// the entity's parent, the world, the camera, the window, the context, a render buffer, the
// extra object), leaves finalizers that raise at the engine's next allocations, or calls back
// into the engine until the nesting limit stops it. A "Delete" also calls the dying parent or
// World, makes the World current, renders another World drawing an entity of its own World
// whose "Draw" clears it, copies and loads; and every callback arms a finalizer that clears
// the World and releases what it reaches at the result push of the next binding. The game
// must go on: every case acts once and ends, with no crash, no hang and, under the sanitizer
// build, no sanitizer report.
//
// Character contacts get a sweep of their own: the "Collision" functions of two characters
// (colliding, or one a trigger), of a character and a body and of a character and a trigger
// body, each party's function in turn, clear the World (with force, softly, or to make the
// level again), release either party, its parent or its child (within the other's reach; the
// child, then its party), load a map or change either party's physics mode.
//
// Each engine process runs a bounded run of the cases in order; after a crash or hang the
// next process starts with the case after it, so each finding names its case. CORVANTIS_CALLBACK_SWEEP=<regex>
// limits the sweep to the cases whose names match (for reproducing one finding).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// The callbacks, each with the function that drives one case of it (it makes the engine
// call the callback) and what calling back into the engine means inside it.
struct Callback {
    const char* name;
    bool extra;     // has an extra object
    bool reenters;  // can call back into what called it
};
const Callback callbacks[] = {
    {"Start", false, true},
    {"UpdateWorld", false, true},
    {"UpdatePhysics", false, true},
    {"Collision", false, true},
    {"Draw", false, true},
    {"DrawEach", false, true},
    {"PostRender", false, true},
    {"Delete", false, false},
    {"Render", false, true},
    {"ForEachEntityInAABBDo", true, true},
    {"ForEachVisibleEntityDo", true, true},
    {"Map hook", true, true},
    {"Delete of a child", false, false},
    {"Delete in a World's destructor", false, false},
};

// What a "Delete" does besides: on what is being destroyed around it, or starting a render or
// a load there.
const char* const deleteActions[] = {
    "call parent",
    "call world",
    "make world current",
    "render another world, soft clear",
    "render another world, forced clear",
    "copy",
    "load prefab",
    "load map",
};

// The "Start" functions a copy or a load runs: the copied tree is the subject's parent with
// the subject (the source: "self" and "parent" are the source's), a prefab file of a pivot
// with a scripted child, and a map placing it.
const Callback copyCallbacks[] = {
    {"Start of a copy", false, true},
    {"Start of an instance", false, true},
    {"Start of a cached prefab", false, true},
    {"Start of a map's prefab", false, true},
};

// What a callback does to what it reaches; the Lua bodies are in the game below.
const char* const actions[] = {
    "release self",   "re-parent self",  "unparent self",     "release parent", "re-parent parent",
    "release world",  "clear world",     "force clear world", "release camera", "re-parent camera",
    "release window", "release context", "release buffer",    "release extra",  "nest",
};

// What a "Draw" or "DrawEach" function does to what the cameras' batches hold besides its
// own World's entities: a drawn child of its parent that belongs to no World or to another
// one, and its parent's shape in the physics debug view (a body's, a character's cylinder).
const char* const drawActions[] = {
    "release child of no world",
    "release child of another world",
    "take parent's shape",
    "end parent's character mode",
};

struct Case {
    std::string callback;
    std::string action;
    std::string Name() const { return callback + ": " + action; }
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Callback& c : callbacks)
        for (const std::string action : actions) {
            if (action == "release extra" && !c.extra) continue;
            if (action == "nest" && !c.reenters) continue;
            // A camera's "Render" runs with the camera as its entity: "self" covers it.
            if (std::string(c.name) == "Render" && action.find("camera") != std::string::npos) continue;
            cases.push_back({c.name, action});
        }
    for (const Callback& c : copyCallbacks)
        for (const std::string action : actions)
            if (action != "release extra") cases.push_back({c.name, action});
    for (const char* callback : {"Draw", "DrawEach"})
        for (const char* action : drawActions) cases.push_back({callback, action});
    for (const char* callback : {"Delete", "Delete of a child", "Delete in a World's destructor"})
        for (const char* action : deleteActions) cases.push_back({callback, action});
    // Every callback leaves the collector finalizers that raise at the engine's next
    // allocations, and one that frees what a binding is about to hand out.
    for (const Callback& c : callbacks) {
        cases.push_back({c.name, "raising finalizers"});
        cases.push_back({c.name, "finalizer at a result push"});
    }
    return cases;
}

// The game: ENTRIES lists the cases; the command line's +from gives the first to run.
const char* const game = R"LUA(
local function valid(o)
    return o ~= nil and pcall(function() return o:GetClassName() end)
end

local function releaseAll(list)
    for _, o in ipairs(list) do pcall(function() o:Release() end) end
end

-- The window and context outlive the cases unless a case releases them.
local function display()
    if not valid(WINDOW) then
        WINDOW = Window:Create("sweep", 0, 0, 64, 64, Window.Hidden)
        CONTEXT = nil
    end
    if not valid(CONTEXT) then CONTEXT = Context:Create(WINDOW) end
end

ACTIONS = {
    ["release self"] = function() SELF:Release() end,
    ["re-parent self"] = function() SELF:SetParent(OTHER) end,
    ["unparent self"] = function() SELF:SetParent(nil) end,
    ["release parent"] = function() PARENT:Release() end,
    ["re-parent parent"] = function() PARENT:SetParent(OTHER) end,
    ["release world"] = function() WORLD:Release() end,
    ["clear world"] = function() WORLD:Clear() end,
    ["force clear world"] = function() WORLD:Clear(true) end,
    ["release camera"] = function() CAMERA:Release() end,
    ["re-parent camera"] = function() CAMERA:SetParent(OTHER) end,
    ["release window"] = function() WINDOW:Release() end,
    ["release context"] = function() CONTEXT:Release() end,
    ["release buffer"] = function() BUFFER:Release() end,
    ["release extra"] = function() EXTRA:Release() end,
    ["raising finalizers"] = function() Storm(20) end,
}

-- Finalizers that raise: an object left to the collector whose finalizer raises and leaves
-- the next one, COUNT times, with a collector that finishes a cycle at every step.
local ffi = package.loaded.ffi or package.preload.ffi()
STORMLEFT = 0
local function EndStorm()
    STORMLEFT = 0
    collectgarbage("setpause", 200)
    collectgarbage("setstepmul", 200)
end
local function Bomb()
    ffi.gc(ffi.new("char[1]"), function()
        STORMLEFT = STORMLEFT - 1
        if STORMLEFT > 0 then Bomb() else EndStorm() end
        error("finalizer raised")
    end)
end
function Storm(count)
    STORMLEFT = count
    collectgarbage("setpause", 0)
    collectgarbage("setstepmul", 1000000)
    Bomb()
end

local box = AABB(-20, -20, -20, 20, 20, 20)

-- Each call on its own: one refused (a released object) does not keep the others from running.
local function each(calls)
    for _, call in ipairs(calls) do pcall(call) end
end

local function keep(entity)
    if entity then DRAWLEFT[#DRAWLEFT + 1] = entity end
end

ACTIONS["call parent"] = function()
    each({
        function() keep(PARENT:Copy(true)) end,
        function() keep(PARENT:Instance(true)) end,
        function() PARENT:GetPosition(true) end,
        function() PARENT:SetPosition(1, 2, 3) end,
        function() PARENT:CountChildren() end,
        function() PARENT:GetChild(0):GetClassName() end,
        function() PARENT:SetParent(OTHER) end,
        function() PARENT:SetScript("Scripts/Sweep.lua") end,
    })
end
ACTIONS["call world"] = function()
    each({
        function() WORLD:SetGravity(0, -10, 0) end,
        function() WORLD:GetGravity() end,
        function() WORLD:Pick(0, 0, -5, 0, 0, 5, PickInfo(), 0, true) end,
        function() WORLD:ForEachEntityInAABBDo(box, "Nothing") end,
        function() WORLD:Update() end,
        function() WORLD:Render() end,
    })
end
ACTIONS["make world current"] = function()
    World:SetCurrent(WORLD)
    keep(Pivot:Create())
    keep(Model:Box())
end
ACTIONS["render another world, soft clear"] = function()
    CLEARING = function() WORLD:Clear() end
    ANOTHER:Render()
end
ACTIONS["render another world, forced clear"] = function()
    CLEARING = function() WORLD:Clear(true) end
    ANOTHER:Render()
end
ACTIONS["copy"] = function()
    each({function() keep(SELF:Copy(true)) end, function() keep(PARENT:Copy(true)) end})
end
ACTIONS["load prefab"] = function() keep(Prefab:Load("Prefabs/sweep.pfb")) end
ACTIONS["load map"] = function() Map:Load("Maps/sweep.map") end

function Nothing() end

-- A finalizer armed to run at the next allocation, which the binding called next makes when
-- it hands out the object it made (nothing else allocates between): the finalizer clears the
-- World and releases what it reaches.
local function ClearAtPush()
    EndStorm()
    each({
        function() WORLD:Clear(true) end,
        function() SELF:Release() end,
        function() PARENT:Release() end,
    })
end
ACTIONS["finalizer at a result push"] = function()
    local made = {false, false, false, false}
    collectgarbage("setpause", 0)
    collectgarbage("setstepmul", 1000000)
    ffi.gc(ffi.new("char[1]"), ClearAtPush)
    made[1] = Pivot:Create()
    made[2] = Model:Box()
    ffi.gc(ffi.new("char[1]"), ClearAtPush)
    made[3] = Pivot:Create()
    for _, entity in ipairs(made) do keep(entity) end
end

-- Calling back into what called the callback.
REENTER = {
    Start = function() SELF:SetScript("Scripts/Sweep.lua") end,
    UpdateWorld = function() WORLD:Update() end,
    UpdatePhysics = function() Time:Step(60) WORLD:Update() end,
    Collision = function() Time:Step(60) WORLD:Update() end,
    Draw = function() WORLD:Render() end,
    DrawEach = function() WORLD:Render() end,
    PostRender = function() WORLD:Render() end,
    Render = function() WORLD:Render() end,
    ForEachEntityInAABBDo = function() WORLD:ForEachEntityInAABBDo(box, "Visit", EXTRA) end,
    ForEachVisibleEntityDo = function() WORLD:ForEachVisibleEntityDo(CAMERA, "Visit", EXTRA) end,
    ["Map hook"] = function() Map:Load("Maps/sweep.map", "Visit", EXTRA) end,
}

-- The copies and loads whose copies' "Start" the copy cases act in (and call again to nest).
COPIES = {
    ["Start of a copy"] = function() PARENT:Copy(true) end,
    ["Start of an instance"] = function() PARENT:Instance(true) end,
    ["Start of a cached prefab"] = function() Prefab:Load("Prefabs/sweep.pfb") end,
    ["Start of a map's prefab"] = function() Map:Load("Maps/sweepprefab.map") end,
}
for name, copy in pairs(COPIES) do REENTER[name] = copy end

-- Every callback of the game comes here; the case's callback acts (once; "nest" calls back
-- in at every level until the engine stops it).
function Reached(callback, entity, camera)
    -- A copy case: the "Start" of whatever its copy or load makes.
    if COPYING and callback == "Start" then callback, entity = CASE.callback, SUBJECT end
    -- A "Delete" run by the parent's or the World's destruction.
    if callback == "Delete" and CASE.callback:find("^Delete ") then callback = CASE.callback end
    if callback ~= CASE.callback or entity ~= SUBJECT then return end
    if CASE.action == "nest" then
        if NESTED then return end
        DEPTH = DEPTH + 1
        if DEPTH == 1 then print("acted") end
        -- The engine's refusal at the deepest level ends the nesting for every level.
        if not pcall(REENTER[callback]) then NESTED = true end
        DEPTH = DEPTH - 1
        if DEPTH == 0 then NESTED = true end
        return
    end
    if ACTED then return end
    ACTED = true
    print("acted")
    if camera then CAMERA = camera end
    ACTIONS[CASE.action]()
end

-- The enumerations and the map hook: (entity, extra) or (camera, entity, extra).
function Visit(a, b, c)
    if CASE.callback == "ForEachVisibleEntityDo" then
        Reached(CASE.callback, b, a)
    elseif CASE.callback == "Map hook" then
        -- The hook meets the map's entities: the child pivot is the subject.
        if a:GetKeyValue("name") == "child" then
            SUBJECT, SELF, PARENT = a, a, a:GetParent()
            Reached(CASE.callback, a)
        end
    else
        Reached(CASE.callback, a)
    end
end

local function frame(n)
    Time:Step(60)
    local world = World:GetCurrent()
    if world then world:Update() end
    if n == 2 then
        if CASE.callback == "Delete" then pcall(function() SUBJECT:Release() end) end
        if CASE.callback == "Delete of a child" then pcall(function() PARENT:Release() end) end
        if CASE.callback == "Delete in a World's destructor" then pcall(function() WORLD:Release() end) end
    end
    if n == 3 then
        world = World:GetCurrent()
        if world and CASE.callback == "ForEachEntityInAABBDo" then world:ForEachEntityInAABBDo(box, "Visit", EXTRA) end
        if world and CASE.callback == "ForEachVisibleEntityDo" and valid(CAMERA) then
            world:ForEachVisibleEntityDo(CAMERA, "Visit", EXTRA)
        end
        if CASE.callback == "Map hook" then Map:Load("Maps/sweep.map", "Visit", EXTRA) end
        if COPIES[CASE.callback] then
            COPYING = true
            pcall(COPIES[CASE.callback])
            COPYING = false
        end
    end
    world = World:GetCurrent()
    if world then
        if CASE.action == "release buffer" and valid(BUFFER) then BUFFER:Enable() end
        world:Render()
    end
    if valid(CONTEXT) then
        CONTEXT:Enable()
        CONTEXT:Sync(false)
    end
end

local function run(case)
    CASE, ACTED, NESTED, DEPTH = case, false, false, 0
    display()
    CONTEXT:Enable()
    WORLD = World:Create()
    DRAWLEFT = {}
    CLEARING = nil
    -- Made before the case's entities: a clear, which meets the newest first, meets them last.
    if EARLYSETUP[case.action] then EARLYSETUP[case.action]() end
    CAMPARENT = Pivot:Create()
    CAMPARENT:SetPosition(0, 0, -5)
    CAMERA = Camera:Create(CAMPARENT)
    PARENT = Pivot:Create()
    PARENT:SetPosition(0, 0.5, 0)
    SELF = Model:Box(PARENT)
    SELF:SetShape(Shape:Box())
    SELF:SetMass(1)
    OTHER = Pivot:Create()
    OTHER:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10))
    EXTRA = Pivot:Create()
    BUFFER = Buffer:Create(64, 64, 1, 1)
    SUBJECT = case.callback == "Render" and CAMERA or SELF
    -- The enumerations meet root entities: they act when they meet the parent, and "self" is
    -- its child.
    if case.callback:find("^ForEach") then SUBJECT = PARENT end
    if case.callback == "Render" then SELF, PARENT = CAMERA, CAMPARENT end
    if case.callback ~= "Map hook" then SUBJECT:SetScript("Scripts/Sweep.lua", case.callback == "Start") end
    -- Read once before: the case copies the cached tree.
    if case.callback == "Start of a cached prefab" then PREFAB = Prefab:Load("Prefabs/sweep.pfb") end
    if DRAWSETUP[case.action] then DRAWSETUP[case.action]() end
    for n = 1, 6 do frame(n) end
    releaseAll(DRAWLEFT)
    releaseAll({SELF, PARENT, OTHER, EXTRA, CAMERA, CAMPARENT, BUFFER})
    if PREFAB then releaseAll({PREFAB}) end
    PREFAB = nil
    releaseAll({WORLD})
    local world = World:GetCurrent()
    if world then releaseAll({world}) end
    if not ACTED and not NESTED then print("never acted") end
end

function App:Start() return true end

-- The whole sweep runs in the first frame; the game then ends.
function App:Loop()
    local from = tonumber((System:GetProperty("from", "1")))
    local to = math.min(#ENTRIES, tonumber((System:GetProperty("to", tostring(#ENTRIES)))))
    for i = from, to do
        print("case " .. i)
        local ok, message = pcall(run, ENTRIES[i])
        -- A storm left by the case ends before anything else allocates.
        EndStorm()
        pcall(collectgarbage)
        pcall(collectgarbage)
        if not ok then print("case error " .. tostring(message)) end
        print("case " .. i .. " ended")
    end
    print("sweep done")
    return false
end
)LUA";

// The drawing cases: what each sets up before the frames, and what it does.
const char* const drawGame = R"LUA(
-- A box drawn before the callback's entity, as the first child of its parent.
local function drawnChild()
    local child = Model:Box()
    World:SetCurrent(WORLD)
    child:SetParent(PARENT, false)
    return child
end

local function parentShape(character)
    CAMERA:SetDebugPhysicsMode(true)
    local shape = Shape:Box()
    PARENT:SetShape(shape)
    shape:Release()
    if character then PARENT:SetPhysicsMode(Entity.CharacterPhysics) end
end

DRAWSETUP = {
    ["release child of no world"] = function()
        World:SetCurrent(nil)
        LONER = drawnChild()
        DRAWLEFT = {LONER}
    end,
    ["release child of another world"] = function()
        FOREIGNWORLD = World:Create()
        FOREIGN = drawnChild()
        DRAWLEFT = {FOREIGN, FOREIGNWORLD}
    end,
    ["take parent's shape"] = function() parentShape(false) end,
    ["end parent's character mode"] = function() parentShape(true) end,
}

-- Another World whose camera draws a box with a child of this World; the child's "Draw"
-- runs what the case left in CLEARING.
local function anotherWorld()
    ANOTHER = World:Create()
    local camera = Camera:Create()
    local box = Model:Box()
    box:SetPosition(0, 0, 3)
    World:SetCurrent(WORLD)
    local drawn = Model:Box()
    drawn:SetParent(box, false)
    drawn:SetScript("Scripts/ClearDraw.lua")
    DRAWLEFT = {drawn, camera, box, ANOTHER}
end
EARLYSETUP = {
    ["render another world, soft clear"] = anotherWorld,
    ["render another world, forced clear"] = anotherWorld,
}

ACTIONS["release child of no world"] = function() LONER:Release() end
ACTIONS["release child of another world"] = function() FOREIGN:Release() end
ACTIONS["take parent's shape"] = function() PARENT:SetShape(nil) end
ACTIONS["end parent's character mode"] = function() PARENT:SetPhysicsMode(Entity.RigidBodyPhysics) end
)LUA";

const char* const entityScript = R"LUA(
function Script:Start() Reached("Start", self.entity) end
function Script:UpdateWorld() Reached("UpdateWorld", self.entity) end
function Script:UpdatePhysics() Reached("UpdatePhysics", self.entity) end
function Script:Collision(other) Reached("Collision", self.entity) end
function Script:Draw(camera) Reached("Draw", self.entity, camera) end
function Script:DrawEach() Reached("DrawEach", self.entity) end
function Script:PostRender() Reached("PostRender", self.entity) end
function Script:Delete() Reached("Delete", self.entity) end
function Script:Render() Reached("Render", self.entity) end
)LUA";

// The character contacts: the pairs, and what the acting "Collision" function does.
const char* const contactPairs[] = {"two characters", "two characters, one a trigger", "a character and a body",
                                    "a character and a trigger"};
const char* const contactActions[] = {
    "force clear",
    "make the level again",
    "soft clear",
    "release character",
    "release other",
    "release character's parent",
    "release other's parent",
    "release character's child",
    "release other's child",
    "release character's child, then the character",
    "release other's child, then the other",
    "load map",
    "character leaves its mode",
    "other changes mode",
};

// The game of the character contacts: the character A and the other party B, each with a
// parent pivot and a scripted box child hanging over its head (within the other's reach, so a
// step holds it). ENTRIES lists the cases (callback: the pair and whose function acts).
const char* const contactGame = R"LUA(
local function valid(o)
    return o ~= nil and pcall(function() return o:GetClassName() end)
end

local function releaseAll(list)
    for _, o in ipairs(list) do pcall(function() o:Release() end) end
end

local function boxShape(w, h, d)
    return Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
end

local function child(parent)
    local box = Model:Box(0.2, 0.2, 0.2, parent)
    box:SetPosition(0, 2.2, 0)
    local shape = boxShape(0.2, 0.2, 0.2)
    box:SetShape(shape)
    shape:Release()
    return box
end

-- The level: a floor, the character A and the other party B, each under a parent pivot.
function MakeLevel()
    FLOOR = Pivot:Create()
    local shape = boxShape(20, 1, 20)
    FLOOR:SetShape(shape)
    shape:Release()
    FLOOR:SetPosition(0, -0.5, 0)
    PA, PB = Pivot:Create(), Pivot:Create()
    A = Pivot:Create(PA)
    A:SetMass(1)
    A:SetPhysicsMode(Entity.CharacterPhysics)
    if PAIR:find("^two characters") then
        B = Pivot:Create(PB)
        B:SetMass(1)
        B:SetPhysicsMode(Entity.CharacterPhysics)
        if PAIR:find("trigger") then B:SetCollisionType(Collision.Trigger) end
        B:SetPosition(0.6, 0, 0, true)
    elseif PAIR == "a character and a body" then
        B = Model:Box(PB)
        shape = Shape:Box()
        B:SetShape(shape)
        shape:Release()
        B:SetMass(1)
        B:SetPosition(0.7, 0.5, 0, true)
    else
        B = Pivot:Create(PB)
        shape = boxShape(1, 2, 1)
        B:SetShape(shape)
        shape:Release()
        B:SetCollisionType(Collision.Trigger)
        B:SetPosition(0.5, 1, 0, true)
    end
    CA, CB = child(A), child(B)
    for _, e in ipairs({A, B, CA, CB}) do e:SetScript("Scripts/Contact.lua") end
    SUBJECT = WHOSE == "character" and A or B
end

ACTIONS = {
    ["force clear"] = function() WORLD:Clear(true) end,
    ["make the level again"] = function() WORLD:Clear(true) MakeLevel() end,
    ["soft clear"] = function() WORLD:Clear() end,
    ["release character"] = function() A:Release() end,
    ["release other"] = function() B:Release() end,
    ["release character's parent"] = function() PA:Release() end,
    ["release other's parent"] = function() PB:Release() end,
    ["release character's child"] = function() CA:Release() end,
    ["release other's child"] = function() CB:Release() end,
    ["release character's child, then the character"] = function() CA:Release() A:Release() end,
    ["release other's child, then the other"] = function() CB:Release() B:Release() end,
    ["load map"] = function() Map:Load("Maps/sweep.map") end,
    ["character leaves its mode"] = function() A:SetPhysicsMode(Entity.RigidBodyPhysics) end,
    ["other changes mode"] = function()
        local mode = B:GetPhysicsMode() == Entity.CharacterPhysics and Entity.RigidBodyPhysics or Entity.CharacterPhysics
        B:SetPhysicsMode(mode)
    end,
}

function Reached(entity, other)
    if ACTED or entity ~= SUBJECT then return end
    ACTED = true
    print("acted")
    ACTIONS[CASE.action]()
end

local function run(case)
    CASE, ACTED = case, false
    PAIR, WHOSE = case.callback:match("^(.*): (%a+)'s Collision$")
    WORLD = World:Create()
    MakeLevel()
    for n = 1, 6 do
        Time:Step(60)
        local world = World:GetCurrent()
        if world then world:Update() end
    end
    releaseAll({CA, CB, A, B, PA, PB, FLOOR})
    releaseAll({WORLD})
    local world = World:GetCurrent()
    if world then releaseAll({world}) end
    if not ACTED then print("never acted") end
end

function App:Start() return true end

function App:Loop()
    local from = tonumber((System:GetProperty("from", "1")))
    local to = math.min(#ENTRIES, tonumber((System:GetProperty("to", tostring(#ENTRIES)))))
    for i = from, to do
        print("case " .. i)
        local ok, message = pcall(run, ENTRIES[i])
        pcall(collectgarbage)
        if not ok then print("case error " .. tostring(message)) end
        print("case " .. i .. " ended")
    end
    print("sweep done")
    return false
end
)LUA";

// The output lines of one case: from its "case N" line to the next case's.
std::string CaseOutput(const std::vector<std::string>& lines, int index) {
    std::string begin = "case " + std::to_string(index), next = "case " + std::to_string(index + 1);
    std::string text;
    bool in = false;
    for (const std::string& line : lines) {
        if (line == begin)
            in = true;
        else if (line == next || line == "sweep done")
            in = false;
        if (in) text += "    " + line + "\n";
    }
    return text;
}

// Cases one engine process runs (the last process may run fewer).
constexpr int casesPerProcess = 60;

// The cases that CORVANTIS_CALLBACK_SWEEP lets run.
std::vector<Case> Chosen(const std::vector<Case>& all) {
    std::vector<Case> cases;
    const char* only = std::getenv("CORVANTIS_CALLBACK_SWEEP");
    for (const Case& c : all)
        if (!only || std::regex_search(c.Name(), std::regex(only))) cases.push_back(c);
    return cases;
}

// The game's list of cases, for Scripts/App.lua.
std::string Entries(const std::vector<Case>& cases) {
    std::string entries = "ENTRIES = {\n";
    for (const Case& c : cases) entries += "    {callback = \"" + c.callback + "\", action = \"" + c.action + "\"},\n";
    return entries + "}\n";
}

// Plays the game of the folder over its cases, a bounded run of them per process: the
// findings (a case that crashed, hung, has a sanitizer report or never acted), and the count
// of processes.
std::vector<std::string> Play(const std::string& dir, const std::vector<Case>& cases, int& processes) {
    std::vector<std::string> findings;
    int from = 1;
    processes = 0;
    const int count = static_cast<int>(cases.size());
    while (from <= count) {
        // A bounded run of cases per process: the sanitizer build on a busy machine runs the
        // whole sweep in minutes, and a process's time limit is what tells a hang.
        const int to = std::min(count, from + casesPerProcess - 1);
        RunResult r = RunEngine(dir, {"+from", std::to_string(from), "+to", std::to_string(to)}, 120);
        ++processes;
        std::vector<std::string> lines = r.Lines();
        // The last case begun: where a crash, a hang or a report stopped the process.
        int last = from - 1;
        for (const std::string& line : lines)
            if (line.rfind("case ", 0) == 0 && line.find(' ', 5) == std::string::npos) last = std::stoi(line.substr(5));
        for (int i = from; i <= last; ++i) {
            std::string out = CaseOutput(lines, i);
            bool ended = out.find("case " + std::to_string(i) + " ended") != std::string::npos;
            std::string what;
            if (!ended)
                what = r.timedOut ? "hangs" : r.HasSanitizerReport() ? "has a sanitizer report" : "ends the game";
            else if (out.find("never acted") != std::string::npos)
                what = "never reached its callback";
            if (!what.empty()) findings.push_back(cases[i - 1].Name() + " " + what + "\n" + out);
            if (!ended) break;
        }
        bool done = r.HasLine("sweep done");
        if (done && (r.exitCode != 0 || r.HasSanitizerReport()))
            findings.push_back("the game's end (after the cases from " + std::to_string(from) + ") exits with " +
                               std::to_string(r.exitCode) + "\n" + r.output.substr(r.output.rfind("sweep done")));
        if ((done && to == count) || last < from) {
            if (!done)
                findings.push_back("the game from case " + std::to_string(from) + " never started a case\n" + r.output);
            break;
        }
        from = done ? to + 1 : last + 1;
    }
    return findings;
}

}  // namespace

TEST(CallbackSweep, EveryCallbackMayReleaseClearOrReparentWhatItReaches) {
    std::vector<Case> cases = Chosen(Cases());
    // Reproducing a finding of the other sweep (CORVANTIS_CALLBACK_SWEEP chose none of these).
    if (cases.empty()) return;

    ScratchDir dir{"callback-sweep"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", Entries(cases) + game + drawGame);
    WriteFile(dir / "Scripts/Sweep.lua", entityScript);
    WriteFile(
        dir / "Scripts/ClearDraw.lua",
        "function Script:Draw()\n    local clear = CLEARING\n    CLEARING = nil\n    if clear then clear() end\nend\n");
    // A merged brush, then a parent pivot with the child the hook acts on.
    SceneFile::Writer w(16);
    SceneFile::Record parent, child;
    parent.name = "parent";
    child.name = "child";
    parent.children = {child};
    WriteFile(dir / "Maps/sweep.map", w.File({SceneFile::CubeBrush(w), parent}));
    // The prefab of the copy cases: a pivot with a scripted child; a map places it under a
    // pivot (once: a "Start" that nests loads the map again from each "Start" it meets).
    SceneFile::Writer p(16);
    SceneFile::Record proot, pchild;
    pchild.scripts = {{"Scripts/Sweep.lua", {}}};
    proot.children = {pchild};
    WriteFile(dir / "Prefabs/sweep.pfb", p.File({proot}));
    SceneFile::Writer m(16);
    SceneFile::Record holder, placed;
    placed.prefab = true;
    placed.prefabpath = "Prefabs/sweep.pfb";
    holder.children = {placed};
    WriteFile(dir / "Maps/sweepprefab.map", m.File({holder}));

    int processes = 0;
    std::vector<std::string> findings = Play(dir.Path(), cases, processes);
    std::printf("callback sweep: %zu cases, %d processes\n", cases.size(), processes);
    for (const std::string& f : findings) ADD_FAILURE() << f;
}

TEST(CallbackSweep, EveryCharacterContactMayReleaseOrClearWhatItReaches) {
    std::vector<Case> all;
    for (const char* pair : contactPairs)
        for (const char* whose : {"character", "other"})
            for (const char* action : contactActions)
                all.push_back({std::string(pair) + ": " + whose + "'s Collision", action});
    std::vector<Case> cases = Chosen(all);
    // Reproducing a finding of the other sweep (CORVANTIS_CALLBACK_SWEEP chose none of these).
    if (cases.empty()) return;

    ScratchDir dir{"contact-sweep"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", Entries(cases) + contactGame);
    WriteFile(dir / "Scripts/Contact.lua", "function Script:Collision(other) Reached(self.entity, other) end\n");
    SceneFile::Writer w(16);
    SceneFile::Record parent, child;
    parent.name = "parent";
    child.name = "child";
    parent.children = {child};
    WriteFile(dir / "Maps/sweep.map", w.File({SceneFile::CubeBrush(w), parent}));

    int processes = 0;
    std::vector<std::string> findings = Play(dir.Path(), cases, processes);
    std::printf("callback sweep: %zu character contact cases, %d processes\n", cases.size(), processes);
    for (const std::string& f : findings) ADD_FAILURE() << f;
}
