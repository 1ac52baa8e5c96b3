// The declared forms the generator lists for the bindings: every overloaded member, and every
// operator and class call of the value classes, has its forms in registration order, and a
// call reaches each form by its arguments, as the chain of checked forms would.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Interpreter.h"
#include "script_api/DeclaredForms.h"
#include "script_api/Script.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

class DeclaredForms : public CorvantisTest::RecordedScriptTest {};

}  // namespace

// Each member registered more than once (its forms, the last one kept by the class table) has
// the list of its forms, the registered bindings in their order; an operator or class call of
// a value class has its list even with one form, each form with its unchecked twin, and the
// class table holds its last form, so that the value classes' handlers choose among them. A
// package whose declarations were missing would fall back to the chain unseen.
TEST_F(DeclaredForms, EveryOverloadedMemberOperatorAndClassCallHasItsForms) {
    std::set<std::string> valueclasses;
    std::map<std::pair<std::string, std::string>, std::vector<lua_CFunction>> registered;
    for (const Script::Registration& r : log) {
        if (r.kind == Script::Registration::Class && r.collected) valueclasses.insert(r.name);
        if (r.kind == Script::Registration::Function && !r.module.empty())
            registered[{r.module, r.name}].push_back(r.function);
    }
    ASSERT_FALSE(valueclasses.empty());
    lua_State* L = Interpreter::GetState();
    int overloaded = 0, dispatched = 0;
    for (const auto& [member, bindings] : registered) {
        const auto& [type, name] = member;
        bool valueclassmember = name[0] == '.' && valueclasses.count(type);
        if (bindings.size() < 2 && !valueclassmember) continue;
        const Script::DeclaredFamily* family = Script::FindDeclaredFamily(type.c_str(), name.c_str());
        ASSERT_NE(family, nullptr) << type << ":" << name;
        ASSERT_EQ(family->count, static_cast<int>(bindings.size())) << type << ":" << name;
        for (int i = 0; i < family->count; ++i) {
            EXPECT_EQ(family->forms[i].checked, bindings[i]) << type << ":" << name << " form " << i;
            EXPECT_EQ(family->forms[i].unchecked != nullptr, valueclassmember) << type << ":" << name << " form " << i;
        }
        if (valueclassmember) {
            luaL_getmetatable(L, type.c_str());
            lua_getfield(L, -1, name.c_str());
            EXPECT_EQ(lua_tocfunction(L, -1), bindings.back()) << type << ":" << name;
            lua_pop(L, 2);
            ++dispatched;
        }
        ++overloaded;
    }
    EXPECT_GT(overloaded, dispatched);
    EXPECT_GT(dispatched, 0);
}

// A call reaches the form its arguments fit, past forms that take an object of another class
// and forms that take nothing of the kind, with the results and the error texts the chain of
// forms gives: the first form reports a call that no form takes. (Mat4:new_local: (), four
// Vec3, four Vec4, a text, then up to 16 numbers, the one registered.)
TEST_F(DeclaredForms, CallsReachTheFormTheirArgumentsFit) {
    ASSERT_TRUE(
        Run("function m(...) local x = Mat4:new_local(...) "
            "return x.i.x .. ' ' .. x.j.y .. ' ' .. x.k.z .. ' ' .. x.t.x end"));
    const CorvantisTest::EvalCase cases[] = {
        {"m(Vec3(1, 0, 0), Vec3(0, 2, 0), Vec3(0, 0, 3), Vec3(4, 5, 6))", "1 2 3 4"},
        {"m()", "1 1 1 0"},
        {"m(2)", "2 1 1 0"},
        {"m('1,0,0,0,0,1,0,0,0,0,1,0,9,0,0,1')", "1 1 1 9"},
        {"Quat:new_local(90, Vec3(0, 1, 0)):ToString()", "0.000000,0.707107,0.000000,0.707107"},
        {"Vec3:new_local(dVec3(1, 2, 3)).z", "3"},
        {"Vec3:new(1, 2).y", "2"},
    };
    for (const CorvantisTest::EvalCase& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    const CorvantisTest::ErrorCase errors[] = {
        {"m(true)", "argument #2 is 'boolean'; '[no object]' expected."},
        {"m(Vec3(1, 0, 0), Quat(), Vec3(0, 0, 3), Vec3(4, 5, 6))", "argument #2 is 'Vec3'; '[no object]' expected."},
        {"m(Quat())", "argument #2 is 'Quat'; '[no object]' expected."},
        {"m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17)",
         "argument #2 is 'number'; '[no object]' expected."},
        {"Vec3:new(Vec3(1, 2, 3))", "argument #2 is 'Vec3'; '[no object]' expected."},
    };
    for (const CorvantisTest::ErrorCase& c : errors) {
        std::string error = ErrorOf(c.code);
        EXPECT_NE(error.find("error in function 'new'."), std::string::npos) << c.code << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << ": " << error;
    }
}
