// Value types from scripts against plain Lua tables of the same shape, in one state with the
// JIT off. For every value class it counts construction, an operator or method and a numeric
// field read, each beside the same script code on a table with a metatable written in Lua
// (one table per value holding the same numbers: named fields for the vectors, the plane and
// the box, an array for the matrices). Every loop ends with a full collection, which is
// counted, and the empty loop's cost is subtracted: the figures are the whole cost of one
// operation, allocation and collection included. Also prints a bare lua_CFunction call and
// the bound static call Time:GetCurrent() against a bare C function in a table.
// Where the processor's instruction counter is out of reach (a virtual machine) the figures
// are nanoseconds; "--callgrind" runs the bench again under callgrind for instruction counts
// (some fifteen seconds).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "bench/InstructionCounter.h"
#include "bench/ScriptBench.h"
#include "graphics/GraphicsSeams.h"
#include "scene/SceneSeams.h"

using namespace ScriptBench;

namespace {

// Loop length and runs per figure; one run under callgrind, whose counts vary little (and
// rise slightly with every run, as the heap fills). The engine's instruction counts grow a
// little with the loop length (the binding's tables hold every value until the collection),
// so it stays fixed. Timed loops run longer, so that the run's own costs weigh little.
const int Operations = 2000;
const int Timed = 10000;
int Repeats = 5;

// The bare counterpart of a + b: two arguments, one number pushed, no checks, no allocation.
int BareAdd(lua_State* L) {
    lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
    return 1;
}

// The plain classes, named "Lua" and the engine class's name. Each class table is callable
// like the engine's, and its operators and methods accept what the engine's overloads do.
const char* const PlainClasses = R"lua(
jit.off() jit.flush()
local sqrt, type, setmetatable = math.sqrt, type, setmetatable

local function Class(make)
    local C = {}
    C.__index = C
    return setmetatable(C, {__call = make})
end

-- An unrolled product of two n x n matrices held as arrays of rows.
local function Product(C, n)
    local terms = {}
    for r = 0, n - 1 do
        for c = 1, n do
            local sum = {}
            for k = 0, n - 1 do sum[#sum + 1] = ("a[%d] * b[%d]"):format(r * n + k + 1, k * n + c) end
            terms[#terms + 1] = table.concat(sum, " + ")
        end
    end
    return loadstring("local C, setmetatable = ... return function(a, b) return setmetatable({" ..
        table.concat(terms, ", ") .. "}, C) end")(C, setmetatable)
end

LuaVec2 = Class(function(C, x, y) return setmetatable({x = x, y = y}, C) end)
function LuaVec2:Normalize()
    local x, y = self.x, self.y
    local l = sqrt(x * x + y * y)
    return setmetatable({x = x / l, y = y / l}, LuaVec2)
end

local function Vec3Class()
    local C = Class(function(C, x, y, z) return setmetatable({x = x, y = y, z = z}, C) end)
    function C.__add(a, b)
        if type(b) == "number" then return setmetatable({x = a.x + b, y = a.y + b, z = a.z + b}, C) end
        return setmetatable({x = a.x + b.x, y = a.y + b.y, z = a.z + b.z}, C)
    end
    function C.__mul(a, b)
        if type(b) == "number" then return setmetatable({x = a.x * b, y = a.y * b, z = a.z * b}, C) end
        return setmetatable({x = a.x * b.x, y = a.y * b.y, z = a.z * b.z}, C)
    end
    return C
end
LuaVec3 = Vec3Class()
LuadVec3 = Vec3Class()

LuaVec4 = Class(function(C, x, y, z, w) return setmetatable({x = x, y = y, z = z, w = w}, C) end)
function LuaVec4.__add(a, b)
    return setmetatable({x = a.x + b.x, y = a.y + b.y, z = a.z + b.z, w = a.w + b.w}, LuaVec4)
end
function LuaVec4.__mul(a, s) return setmetatable({x = a.x * s, y = a.y * s, z = a.z * s, w = a.w * s}, LuaVec4) end

LuaQuat = Class(function(C, x, y, z, w) return setmetatable({x = x, y = y, z = z, w = w}, C) end)
function LuaQuat:Multiply(b)
    local x, y, z, w = self.x, self.y, self.z, self.w
    return setmetatable({x = w * b.x + x * b.w + y * b.z - z * b.y, y = w * b.y + y * b.w + z * b.x - x * b.z,
                         z = w * b.z + z * b.w + x * b.y - y * b.x, w = w * b.w - x * b.x - y * b.y - z * b.z},
                        LuaQuat)
end

LuaMat3 = Class(function(C) return setmetatable({1, 0, 0, 0, 1, 0, 0, 0, 1}, C) end)
LuaMat3.__mul = Product(LuaMat3, 3)

LuaMat4 = Class(function(C, ix, iy, iz, iw, jx, jy, jz, jw, kx, ky, kz, kw, tx, ty, tz, tw)
    return setmetatable({ix, iy, iz, iw, jx, jy, jz, jw, kx, ky, kz, kw, tx, ty, tz, tw}, C)
end)
LuaMat4.__mul = Product(LuaMat4, 4)

-- Corners ordered per axis, then centre, size and radius, as the engine's box keeps them.
LuaAABB = Class(function(C, x0, y0, z0, x1, y1, z1)
    if x1 < x0 then x0, x1 = x1, x0 end
    if y1 < y0 then y0, y1 = y1, y0 end
    if z1 < z0 then z0, z1 = z1, z0 end
    local sx, sy, sz = x1 - x0, y1 - y0, z1 - z0
    return setmetatable({x0 = x0, y0 = y0, z0 = z0, x1 = x1, y1 = y1, z1 = z1,
                         cx = x0 + sx * 0.5, cy = y0 + sy * 0.5, cz = z0 + sz * 0.5, sx = sx, sy = sy, sz = sz,
                         radius = sqrt(sx * sx + sy * sy + sz * sz) / 2}, C)
end)
function LuaAABB:IntersectsAABB(o, margin)
    margin = margin or 0
    return o.x0 <= self.x1 + margin and o.x1 >= self.x0 - margin and o.y0 <= self.y1 + margin and
           o.y1 >= self.y0 - margin and o.z0 <= self.z1 + margin and o.z1 >= self.z0 - margin
end

LuaPlane = Class(function(C, x, y, z, d) return setmetatable({x = x, y = y, z = z, d = d}, C) end)
function LuaPlane:Inverse() return setmetatable({x = -self.x, y = -self.y, z = -self.z, d = -self.d}, LuaPlane) end
)lua";

// One value class's rows. In the code, "$" stands for the class: the engine's, or its plain
// counterpart. make defines the operands a and b.
struct ValueClass {
    const char* name;
    const char* make;
    const char* construct;  // null where no constructor is bound
    std::vector<const char*> operations;
    const char* field;                 // null where no numeric field is bound
    const char* engineMake = nullptr;  // where the engine's operands are made otherwise
};

const std::vector<ValueClass> Classes = {
    {"Vec2", "local a, b = $(3, 4), $(1, 1)", "$(i, 2)", {"a:Normalize()"}, "x"},
    {"Vec3", "local a, b = $(1, 2, 3), $(1, 1, 1)", "$(i, 2, 3)", {"a + b", "a * 2"}, "x"},
    {"Vec4",
     "local a, b = $(1, 2, 3, 4), $(1, 1, 1, 1)",
     nullptr,
     {"a + b", "a * 2"},
     "x",
     "local m = Mat4(1, 2, 3, 4, 1, 1, 1, 1) local a, b = m.i * 1, m.j * 1"},
    {"dVec3", "local a, b = $(1, 2, 3), $(1, 1, 1)", "$(i, 2, 3)", {"a + b", "a * 2"}, "x"},
    {"Quat", "local a, b = $(0, 0, 0, 1), $(0, 1, 0, 0)", "$(i, 0, 0, 1)", {"a:Multiply(b)"}, nullptr},
    {"Mat3", "local a, b = $(), $()", "$()", {"a * b"}, nullptr},
    {"Mat4",
     "local a, b = $(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1), $(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, "
     "1)",
     "$(i, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)",
     {"a * b"},
     nullptr},
    {"AABB",
     "local a, b = $(0, 0, 0, 1, 1, 1), $(0.5, 0.5, 0.5, 2, 2, 2)",
     "$(i, 0, 0, 0, 1, 1)",
     {"a:IntersectsAABB(b)"},
     "radius"},
    {"Plane", "local a, b = $(0, 1, 0, 2), $(1, 0, 0, 0)", "$(0, 1, 0, i)", {"a:Inverse()"}, nullptr},
};

// Absolute targets some rows carry besides the 2x goal.
struct Target {
    const char* operation;
    double most;
};
const Target Targets[] = {{"Vec3: a + b", 2700}, {"Vec3: .x", 500}};

std::string Replace(std::string text, const std::string& with) {
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + with.size()))
        text.replace(at, 1, with);
    return text;
}

// A measured chunk: its loop runs n times with the collector stopped, then a full collection
// collects all it left. So every value is made, used and collected once, and no collector
// cycle runs inside the loop, whose cost would depend on the size of the rest of the heap and
// on where the loop ends in a cycle. The loop code starts with "local n = ...".
std::string Measured(const std::string& loop) {
    return "collectgarbage('stop') " + loop + " collectgarbage('restart') collectgarbage()";
}
std::string Loop(const std::string& body) { return Measured("local n = ... " + body); }

struct Row {
    std::string operation, engine, plain;
};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const ValueClass& c : Classes) {
        std::string plain = std::string("Lua") + c.name;
        // The operands a and b, and s for the field reads.
        std::string make = std::string(c.engineMake ? c.engineMake : Replace(c.make, c.name)) + " local s = 0";
        std::string plainMake = Replace(c.make, plain) + " local s = 0";
        // The loop runs body, after the operands are made where operands is set.
        auto add = [&](const std::string& operation, bool operands, const std::string& body) {
            std::string loop = " for i = 1, n do " + body + " end";
            rows.push_back({operation, Loop((operands ? make : "") + Replace(loop, c.name)),
                            Loop((operands ? plainMake : "") + Replace(loop, plain))});
        };
        std::string name = std::string(c.name) + ": ";
        if (c.construct) {
            std::string label = Replace(c.construct, c.name);
            if (label.size() > 30) label = label.substr(0, 16) + " ... " + label.substr(label.size() - 9);
            add(label, false, std::string("local c = ") + c.construct);
        }
        for (const char* operation : c.operations) add(name + operation, true, std::string("local c = ") + operation);
        if (c.field) add(name + "." + c.field, true, std::string("s = s + a.") + c.field);
    }
    rows.push_back({"Time:GetCurrent()", Measured(StaticCallLoop), Measured(BareStaticCallLoop)});
    return rows;
}

// The cost of one operation in each chunk, less the empty loop's, from the best of the
// repeated runs. The chunks and the empty loop take turns, so all of them meet the same
// conditions. Counting instructions, each runs n and 2n times and the difference of the two
// is divided by n: what a run costs once, however long its loop (the full collection's walk
// through the rest of the heap, the growth of the allocator's and the binding's tables),
// drops out. Timing, the page faults that fresh memory costs depend on what the run before
// left, so the difference is meaningless there; each runs Timed times and the cost is
// divided by that.
std::vector<double> PerOperation(InstructionCounter& counter, const std::vector<std::string>& codes) {
    std::vector<int> chunks{Load(Loop("for i = 1, n do end").c_str())};
    for (const std::string& code : codes) chunks.push_back(Load(code.c_str()));
    bool instructions = counter.Instructions();
    int n = instructions ? Operations : Timed;
    std::vector<double> once(chunks.size(), 1e300), twice(chunks.size(), 0);
    for (int chunk : chunks) Run(chunk, 2 * n);
    for (int r = 0; r < Repeats; ++r)
        for (size_t c = 0; c < chunks.size(); ++c) {
            counter.Start();
            Run(chunks[c], n);
            once[c] = std::min(once[c], counter.Stop());
            if (!instructions) continue;
            counter.Start();
            Run(chunks[c], 2 * n);
            twice[c] = r == 0 ? counter.Stop() : std::min(twice[c], counter.Stop());
        }
    std::vector<double> costs;
    for (size_t c = 1; c < chunks.size(); ++c)
        costs.push_back(instructions ? ((twice[c] - once[c]) - (twice[0] - once[0])) / n : (once[c] - once[0]) / n);
    for (int chunk : chunks) luaL_unref(State(), LUA_REGISTRYINDEX, chunk);
    return costs;
}

}  // namespace

int main(int argc, char** argv) {
    Corvantis::RegisterDefaultBackends();
    Corvantis::InstallScriptHost();
    Corvantis::InstallSceneSeams();
    Corvantis::InstallGraphicsSeams();
    int status = InstructionCounter::RunUnderCallgrindIfAsked(argc, argv);
    if (status >= 0) return status;
    InstructionCounter counter;
    if (counter.Callgrind()) Repeats = 1;
    lua_State* L = State();
    lua_register(L, "BareAdd", BareAdd);
    if (luaL_dostring(L, PlainClasses) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }
    double bare = PerOperation(counter, {Loop("local f = BareAdd for i = 1, n do local c = f(1, 2) end")})[0];
    std::printf("Value types from scripts, JIT off: %s per operation, allocation and collection included\n",
                counter.Unit());
    if (counter.Instructions())
        std::printf("(runs of %d and twice as many, best of %d each, less the empty loop).\n", Operations, Repeats);
    else
        std::printf("(runs of %d, best of %d, less the empty loop; --callgrind counts instructions).\n", Timed,
                    Repeats);
    std::printf("Plain: a Lua table with a metatable; for Time:GetCurrent() a bare C function in a table.\n");
    std::printf("bare lua_CFunction call f(1, 2): %.0f\n\n", bare);
    std::printf("%-30s %9s %9s %7s %7s  %s\n", "operation", "engine", "plain", "ratio", "x bare", "goal");
    for (const Row& row : Rows()) {
        std::vector<double> cost = PerOperation(counter, {row.engine, row.plain});
        double ratio = cost[1] > 0 ? cost[0] / cost[1] : 0;
        std::string goal = ratio > 0 && ratio <= 2 ? "2x met" : "2x missed";
        for (const Target& t : Targets)
            if (row.operation == t.operation && counter.Instructions())
                goal += ", <= " + std::to_string(static_cast<int>(t.most)) + (cost[0] <= t.most ? " met" : " missed");
        std::printf("%-30s %9.0f %9.0f %6.1fx %6.1fx  %s\n", row.operation.c_str(), cost[0], cost[1], ratio,
                    cost[0] / bare, goal.c_str());
    }
    return 0;
}
