#pragma once
// The forms of every overloaded member, and of the value classes' operators and class calls,
// as the .pkg declarations give them. The generator writes them into each package's unit
// (script_api/BindingHooks.lua): per class and member, the forms in registration order (the
// last is the one in the class table, which falls back to the one before it), each with its
// argument checks as declared and, for the value classes' operators and class calls, a twin
// that runs the same body without them.
//
// The value classes' handlers (InstallQuickPaths, after HardenRuntime) try the forms from the
// last back, as tolua does, by what each declaration accepts (numbers and live objects, whose
// type checks they ask Script::IsUserType), and run the first match's twin. Anything the
// declarations cannot answer for (strings, nil, tables, destroyed objects), calls no form
// takes, peers and direct calls from scripts take tolua's own path through the checked forms.
// Every other overloaded member (and a value class's new and new_local) has its forms listed
// without twins; its last form, the one registered, falls back through Script::CallOverloaded
// instead of the form before it: the Lua types of the arguments rule out the forms that cannot
// take them, the first that may runs checked, and where the types cannot tell the chain goes on
// as generated. One constant table tolua_<Package>_forms per package.

struct lua_State;

namespace Corvantis {
namespace Script {

struct DeclaredArgument {
    enum Kind : unsigned char {
        Number,   // tolua_isnumber
        String,   // tolua_isstring, tolua_iscppstring (numbers pass too)
        Boolean,  // tolua_isboolean
        Object,   // tolua_isusertype of `type`
        Any,      // not checked (lua_Object)
        Other,    // checked by a call the handlers leave to the form (tables, arrays, userdata)
    };
    Kind kind;
    bool optional;     // has a default: may be left out
    const char* type;  // Object: the type name the check names
};

struct DeclaredForm {
    int (*checked)(lua_State*);
    int (*unchecked)(lua_State*);  // the same body, every check passing (or null)
    const char* self;              // the type the receiver check names; null for a class call
    int count;                     // declared arguments after the receiver
    const DeclaredArgument* arguments;
};

struct DeclaredFamily {
    const char* type;  // the class
    const char* name;  // ".add", ".mul", ".call", ...
    int count;
    const DeclaredForm* forms;
};

// The families of one package (tolua_<Package>_forms).
struct DeclaredFamilies {
    int count;
    const DeclaredFamily* families;
};

// The fall-back of an overloaded member's last form (forms[count - 1]) when its own checks
// fail, in place of the form before it: the form whose declaration takes the arguments, run
// checked; forms[count - 2], which goes on down the chain, when the declarations cannot tell
// or none takes them (the first form then reports the error).
int CallOverloaded(lua_State* L, const DeclaredForm* forms, int count);

// The family of type's member name (".call" for its class calls), or null.
const DeclaredFamily* FindDeclaredFamily(const char* type, const char* name);

}  // namespace Script
}  // namespace Corvantis
