-- Run by tolua++5.1 (-L) before it reads a package. The generator then writes the bindings
-- the engine's script runtime needs, in one unit per package:
-- - every runtime call goes to the engine's own function (marking pushed objects, integer
--   conversion, the registration log, type checks that remember their answers, values built
--   in their own userdata);
-- - each operator and constructor form of a collected (value) class gets a twin without
--   argument checks, written right after it;
-- - the forms of those operators and constructors, and of every other overloaded member, are
--   listed per class and member, in registration order, with their declared arguments, so
--   that a call chooses its form by what the declarations accept: the value classes' handlers
--   for their operators and class calls; for every other overloaded member, the last form
--   (the one registered) when its own checks fail, in place of the chain through the forms
--   before it (Script::CallOverloaded).
-- Written against the generator of tolua++ 1.0.93 (script_api/CMakeLists.txt checks it: the
-- configuration stops with any other). The generated code calls the runtime's functions by
-- their names (Script::ToNumber, Script::PushUserType, Script::RecordFunction, ...): no macro
-- renames a call. The .pkg files are compiled by script_api/, so a .pkg may name any folder.

-- The engine's function for each runtime call the generator writes.
local engine_calls = {
  tolua_pushusertype = "Corvantis::Script::PushUserType",
  tolua_cclass = "Corvantis::Script::RecordClass",
  tolua_function = "Corvantis::Script::RecordFunction",
  tolua_variable = "Corvantis::Script::RecordVariable",
  tolua_beginmodule = "Corvantis::Script::RecordBeginModule",
  tolua_endmodule = "Corvantis::Script::RecordEndModule",
  tolua_register_gc = "Corvantis::Script::RegisterCollected",
  tolua_isusertype = "Corvantis::Script::IsUserType",
  tolua_isusertable = "Corvantis::Script::IsUserTable",
  tolua_isvaluenil = "Corvantis::Script::IsValueNil",
  tolua_isnoobj = "Corvantis::Script::IsNoObject",
  tolua_tonumber = "Corvantis::Script::ToNumber",
  tolua_tofieldnumber = "Corvantis::Script::ToFieldNumber",
  tolua_tocppstring = "Corvantis::Script::ToCppString",
  tolua_tousertype = "Corvantis::Script::ToUserType",
  tolua_pushnumber = "lua_pushnumber",
  tolua_pushboolean = "lua_pushboolean",
}

-- Packages whose registrations go through a call of their own (hand-written in
-- script_api/handwritten/<package>.h).
local package_calls = {
  -- Interpreter's members run on the calling thread.
  Interpreter = { tolua_function = "CvRegisterOnCallingThread" },
}

-- In a twin, every argument check passes.
local unchecked_calls = {
  tolua_isusertype = "Corvantis::Script::Unchecked",
  tolua_isusertable = "Corvantis::Script::Unchecked",
  tolua_isnoobj = "Corvantis::Script::Unchecked",
  tolua_isnumber = "Corvantis::Script::Unchecked",
  tolua_isstring = "Corvantis::Script::Unchecked",
  tolua_iscppstring = "Corvantis::Script::Unchecked",
  tolua_isboolean = "Corvantis::Script::Unchecked",
  tolua_isvaluenil = "Corvantis::Script::UncheckedNil",
}

-- The form being written: whether the object it makes is collected (built in its script
-- value) and, for a twin, its name and the checked form's.
local collected = true
local twin = nil

local function engine_call(name)
  if twin and unchecked_calls[name] then return unchecked_calls[name] end
  local own = package_calls[flags.n]
  return (own and own[name]) or engine_calls[name]
end

-- While the last form of an overloaded member is written: the form before it, which its
-- failed checks call, and the list of the member's forms that chooses instead.
local fallback = nil

local function rewrite(text)
  if type(text) ~= "string" then return text end
  if fallback then
    text = string.gsub(text, "return " .. fallback.previous .. "%(tolua_S%);",
      "{ extern const Corvantis::Script::DeclaredForm " .. fallback.list .. "[]; " ..
      "return Corvantis::Script::CallOverloaded(tolua_S," .. fallback.list .. "," .. fallback.count .. "); }")
  end
  -- A class's "new" leaves its object on the heap; every other value made by a binding is
  -- built in its own userdata and left to its collector.
  text = string.gsub(text, "Mtolua_new%(",
    "(new (Corvantis::Script::ValuePlacement{tolua_S, " .. (collected and "true" or "false") .. "}) ")
  text = string.gsub(text, "%f[%w_]tolua_[%w_]+%f[^%w_]", engine_call)
  if twin then
    -- A twin exists only where its checked form does.
    text = string.gsub(text, "TOLUA_DISABLE_" .. twin.name, "TOLUA_DISABLE_" .. twin.checked)
  end
  return text
end

local generator_output = output
function output(...)
  local pieces = { ... }
  local count = select("#", ...)
  for i = 1, count do pieces[i] = rewrite(pieces[i]) end
  return generator_output(unpack(pieces, 1, count))
end

-- Whether f is an operator or a constructor of a collected class.
local function is_dispatched(f)
  local class = f:inclass()
  if not class or not _collect[f.parent.type] then return false end
  return f.name == "new" or string.sub(f.lname, 1, 1) == "."
end

local function twin_name(cname)
  return string.sub(cname, 1, -3) .. "_unchecked" .. string.sub(cname, -2)
end

-- The members of class with a list of declared forms, in order: each {name, forms, dispatched,
-- list}, with forms {f, suffix (the binding's variant: "_local" for a constructor's
-- new_local), twin}. The value classes' operators and class calls (dispatched, with twins)
-- always; every other member when it is overloaded.
local function class_families(class)
  local order, forms = {}, {}
  local function add(name, f, suffix, twin)
    if not forms[name] then
      forms[name] = {}
      order[#order + 1] = name
    end
    table.insert(forms[name], { f = f, suffix = suffix, twin = twin })
  end
  local i = 1
  while class[i] do
    local f = class[i]
    if (getmetatable(f) == classFunction or getmetatable(f) == classOperator) and f:check_public_access() then
      if is_dispatched(f) then add(f.name == "new" and ".call" or f.lname, f, f.name == "new" and "_local" or "", true) end
      if f.name == "new" then
        add("new", f, "", false)
        add("new_local", f, "_local", false)
      elseif not is_dispatched(f) then
        add(f.lname, f, "", false)
      end
    end
    i = i + 1
  end
  local families = {}
  for _, name in ipairs(order) do
    local dispatched = forms[name][1].twin
    if dispatched or #forms[name] > 1 then
      families[#families + 1] = {
        name = name,
        forms = forms[name],
        dispatched = dispatched,
        list = "tolua_" .. flags.n .. "_" .. string.gsub(class.type, "[^%w_]", "_") .. "_" ..
          string.gsub(name, "[^%w_]", "_") .. "_forms",
      }
    end
  end
  return families
end

-- The overloaded member (not dispatched) whose last form f is, written with suffix.
local function last_form_of(f, suffix)
  local class = f:inclass() and f.parent
  if not class then return nil end
  for _, family in ipairs(class_families(class)) do
    local last = family.forms[#family.forms]
    if not family.dispatched and last.f == f and last.suffix == suffix then return family end
  end
  return nil
end

-- The script name of the function whose body is being written.
local writing_function = nil

-- An argument that is an engine object of a given class is converted by
-- Script::ToObjectArgument: a script value whose object was deleted is then a script error
-- naming the argument and the function, as a deleted self is, instead of arriving as null.
-- Arguments declared Object* (what System:Print and Object:GetAddress describe, the extra
-- value a callback is handed) still take such a value as null.
local generator_builddeclaration = classDeclaration.builddeclaration
function classDeclaration:builddeclaration(narg, cplusplus)
  local line = generator_builddeclaration(self, narg, cplusplus)
  local class = string.gsub(self.type, "const%s+", "")
  if writing_function and self.ptr == "*" and self.dim == "" and not isbasic(self.type) and class ~= "Object" then
    line = string.gsub(line, "tolua_tousertype%(tolua_S,",
      'Corvantis::Script::ToObjectArgument(tolua_S,"' .. writing_function .. '","' .. self.name .. '",', 1)
  end
  return line
end

local generator_supcode = classFunction.supcode
function classFunction:supcode(local_constructor)
  local outer_function = writing_function
  writing_function = self.name
  local outer = collected
  collected = not (self.name == "new" and not local_constructor)
  local family = not twin and last_form_of(self, local_constructor and "_local" or "")
  if family then
    local previous = family.forms[#family.forms - 1]
    fallback = { previous = previous.f.cname .. previous.suffix, list = family.list, count = #family.forms }
  end
  generator_supcode(self, local_constructor)
  fallback = nil
  -- A constructor's twin is the one of its class call (new_local).
  if not twin and is_dispatched(self) and (self.name ~= "new" or local_constructor) then
    local checked = self.cname
    twin = { name = twin_name(checked), checked = checked }
    self.cname = twin.name
    generator_supcode(self, local_constructor)
    self.cname = checked
    twin = nil
  end
  collected = outer
  writing_function = outer_function
end

-- ---- the declared forms ----

local function cstring(s) return '"' .. s .. '"' end

-- The declared argument, as the form's checks see it (nil for a lua_State*).
local function declared_argument(a)
  local basic = isbasic(a.type)
  local optional = a.def ~= "" and "true" or "false"
  local kind
  if a.dim ~= "" then
    kind = "Other"
  elseif basic == "state" then
    return nil
  elseif basic == "value" then
    kind = "Any"
  elseif basic == "number" then
    kind = "Number"
  elseif basic == "string" or basic == "cppstring" then
    kind = "String"
  elseif basic == "boolean" then
    kind = "Boolean"
  elseif basic then
    kind = "Other"
  else
    return "{Corvantis::Script::DeclaredArgument::Object, " .. optional .. ", " .. cstring(a.type) .. "}"
  end
  return "{Corvantis::Script::DeclaredArgument::" .. kind .. ", " .. optional .. ", nullptr}"
end

-- The argument lists written so far in this package, by name.
local written_arguments = {}

-- Writes the arguments of form f (once); returns the form's entry. suffix names the
-- binding's variant ("_local" for a constructor's new_local); twin, whether the form has an
-- unchecked twin.
local function write_form(f, suffix, twin)
  local arguments = {}
  if f.args[1] and f.args[1].type ~= "void" then
    local i = 1
    while f.args[i] do
      arguments[#arguments + 1] = declared_argument(f.args[i])
      i = i + 1
    end
  end
  local list = "nullptr"
  if #arguments > 0 then
    list = f.cname .. "_arguments"
    if not written_arguments[list] then
      written_arguments[list] = true
      output("static const Corvantis::Script::DeclaredArgument " .. list .. "[] = {")
      for _, a in ipairs(arguments) do output(" " .. a .. ",\n") end
      output("};")
    end
  end
  local self_type = "nullptr"
  if f.name ~= "new" then
    self_type = cstring((f.const ~= "" and "const " or "") .. f.parent.type)
  end
  local unchecked = twin and twin_name(f.cname) .. suffix or "nullptr"
  return "{" .. f.cname .. suffix .. ", " .. unchecked .. ", " .. self_type .. ", " .. #arguments .. ", " .. list .. "}"
end

-- Calls visit(class) for every class in the container, in order.
local function each_class(container, visit)
  local i = 1
  while container[i] do
    local item = container[i]
    if getmetatable(item) == classClass then visit(item) end
    if item[1] ~= nil and type(item[1]) == "table" then each_class(item, visit) end
    i = i + 1
  end
end

-- The list is written before the open function, once every form is defined.
local generator_pre_register_hook = pre_register_hook
function pre_register_hook(package)
  generator_pre_register_hook(package)
  local families = {}
  each_class(package, function(class)
    for _, family in ipairs(class_families(class)) do
      local entries = {}
      for _, form in ipairs(family.forms) do entries[#entries + 1] = write_form(form.f, form.suffix, form.twin) end
      -- An overloaded member's last form names its list from its body.
      local linkage = family.dispatched and "static" or "extern"
      output(linkage .. " const Corvantis::Script::DeclaredForm " .. family.list .. "[] = {")
      for _, e in ipairs(entries) do output(" " .. e .. ",\n") end
      output("};")
      families[#families + 1] = "{" .. cstring(class.type) .. ", " .. cstring(family.name) .. ", " .. #entries ..
        ", " .. family.list .. "}"
    end
  end)
  local list = "nullptr"
  if #families > 0 then
    list = "tolua_" .. flags.n .. "_families"
    output("static const Corvantis::Script::DeclaredFamily " .. list .. "[] = {")
    for _, e in ipairs(families) do output(" " .. e .. ",\n") end
    output("};")
  end
  output("extern const Corvantis::Script::DeclaredFamilies tolua_" .. flags.n .. "_forms = {" .. #families .. ", " ..
    list .. "};")
  output("\n")
end
