-- Run by tolua++5.1 (-L) before it reads a package. The generator then writes the bindings
-- the engine's script runtime needs, in one unit per package:
-- - every runtime call goes to the engine's own function (marking pushed objects, integer
--   conversion, the registration log, type checks that remember their answers, values built
--   in their own userdata);
-- - each operator and constructor form of a collected (value) class gets a twin without
--   argument checks, written right after it;
-- - the forms of those operators and constructors are listed per class and member, in
--   registration order, with their declared arguments, so that the value classes' handlers
--   choose a form by what its declaration accepts.
-- Written against the generator of tolua++ 1.0.93 (script_api/CMakeLists.txt checks it).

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

local function rewrite(text)
  if type(text) ~= "string" then return text end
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

local generator_supcode = classFunction.supcode
function classFunction:supcode(local_constructor)
  local outer = collected
  collected = not (self.name == "new" and not local_constructor)
  generator_supcode(self, local_constructor)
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

-- Writes the arguments of form f; returns the form's entry.
local function write_form(f)
  local suffix = f.name == "new" and "_local" or ""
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
    output("static const Corvantis::Script::DeclaredArgument " .. list .. "[] = {")
    for _, a in ipairs(arguments) do output(" " .. a .. ",\n") end
    output("};")
  end
  local self_type = "nullptr"
  if f.name ~= "new" then
    self_type = cstring((f.const ~= "" and "const " or "") .. f.parent.type)
  end
  return "{" .. f.cname .. suffix .. ", " .. twin_name(f.cname) .. suffix .. ", " .. self_type .. ", " ..
    #arguments .. ", " .. list .. "}"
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
    local order, forms = {}, {}
    local i = 1
    while class[i] do
      local f = class[i]
      if (getmetatable(f) == classFunction or getmetatable(f) == classOperator) and f:check_public_access() and
          is_dispatched(f) then
        local name = f.name == "new" and ".call" or f.lname
        if not forms[name] then
          forms[name] = {}
          order[#order + 1] = name
        end
        table.insert(forms[name], f)
      end
      i = i + 1
    end
    for _, name in ipairs(order) do
      local entries = {}
      for _, f in ipairs(forms[name]) do entries[#entries + 1] = write_form(f) end
      local list = "tolua_" .. flags.n .. "_" .. string.gsub(class.type, "[^%w_]", "_") .. "_" ..
        string.gsub(name, "[^%w_]", "_") .. "_forms"
      output("static const Corvantis::Script::DeclaredForm " .. list .. "[] = {")
      for _, e in ipairs(entries) do output(" " .. e .. ",\n") end
      output("};")
      families[#families + 1] = "{" .. cstring(class.type) .. ", " .. cstring(name) .. ", " .. #entries .. ", " ..
        list .. "}"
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
