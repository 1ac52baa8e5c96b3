#!/usr/bin/env python3
"""Writes docs/reference.md, the script API reference, from the binding declarations.

Reads the packages in registration order (script_api/PackageOrder.cmake), each <Name>.pkg
below the engine folders, the constant values of the headers the packages include, the
hand-written replacements of script_api/handwritten/, and docs/api-notes.md (our sentences
for classes and members, the introduction and the engine's callbacks). Every class needs a
note; a note naming no class or member, a constant without a value, or a callback the
engine makes that the notes do not describe stops the run.

  scripts/apidoc.py                 write docs/reference.md
  scripts/apidoc.py --check         fail when docs/reference.md differs from what it would write
  scripts/apidoc.py --declarations  only check that every parameter's type and name are read
                                    as its declaration writes them
  scripts/apidoc.py --generated DIR also compare each declared form's result count with the
                                    generated binding code in DIR (build/generated/script_api)
"""
import argparse
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGINE_FOLDERS = ["core", "files", "app", "window", "graphics", "scene", "renderer_gl2", "physics", "sound",
                  "navigation", "network", "script_api"]
OUTPUT = os.path.join(ROOT, "docs", "reference.md")
NOTES = os.path.join(ROOT, "docs", "api-notes.md")

INTEGER_TYPES = {"int", "unsigned", "unsigned int", "short", "unsigned short", "long", "unsigned long", "char",
                 "unsigned char", "long long", "unsigned long long"}
NUMBER_TYPES = {"float", "double"}
STRING_TYPES = {"std::string", "string"}
# Lua's own names a note may put in backticks.
LUA_NAMES = {"nil", "true", "false", "self", "print", "pcall", "error", "tostring", "tonumber", "require", "dofile",
             "collectgarbage", "setmetatable", "getmetatable", "newproxy", "__gc", "__index"}
# tolua++'s names for the operators it binds, and how a script writes them.
OPERATORS = {"+": ".add", "-": ".sub", "*": ".mul", "/": ".div", "==": ".eq", "<": ".lt", "<=": ".le"}


class Fail(Exception):
    pass


def rel(path):
    return os.path.relpath(path, ROOT)


# ---- declarations ----------------------------------------------------------------------


class Param:
    def __init__(self, text, where):
        text = text.strip()
        self.default = None
        if "=" in text:
            text, default = text.split("=", 1)
            self.default = default.strip()
            text = text.strip()
        self.raw = text
        # A type word after the first only when it is a whole word: "float intensity" is the
        # type float and the name intensity, "unsigned int count" the type unsigned int.
        m = re.match(r"^(const\s+)?([A-Za-z_][\w:]*(?:\s+(?:int|short|long|char)\b)*)\s*([*&]?)\s*([A-Za-z_]\w*)$", text)
        if not m:
            raise Fail(f"{where}: cannot read the parameter '{text}'")
        self.const = bool(m.group(1))
        self.ctype = " ".join(m.group(2).split())
        self.ptr = m.group(3)
        self.name = m.group(4)

    def basic(self):
        """The script kind of a basic type (integer, number, boolean, string), else None."""
        if self.ctype == "char" and self.ptr == "*":
            return "string"
        if self.ctype in INTEGER_TYPES:
            return "integer"
        if self.ctype in NUMBER_TYPES:
            return "number"
        if self.ctype == "bool":
            return "boolean"
        if self.ctype in STRING_TYPES:
            return "string"
        return None

    def returned_again(self):
        # The generator hands a basic-typed parameter declared as a reference or a pointer
        # back after the result (const or not); a C string stays an argument only.
        return self.basic() is not None and self.ptr != "" and not (self.ctype == "char" and self.ptr == "*")

    def script_type(self):
        basic = self.basic()
        if basic:
            return basic
        if self.ctype == "void" and self.ptr == "*":
            return "userdata"
        if self.ptr == "*":
            return self.ctype + "?"
        return self.ctype

    def default_text(self):
        d = self.default
        if d in ("NULL", "nullptr", "0") and self.ptr == "*" and self.basic() is None:
            return "nil"
        return d


def script_result_type(ctype):
    ctype = " ".join(ctype.replace("virtual", "").replace("static", "").split())
    const = ctype.startswith("const ")
    if const:
        ctype = ctype[6:]
    ptr = ""
    if ctype.endswith("*") or ctype.endswith("&"):
        ptr = ctype[-1]
        ctype = ctype[:-1].strip()
    if ctype == "void" and not ptr:
        return None
    p = Param(f"{'const ' if const else ''}{ctype}{ptr} r", "result")
    if p.ctype == "char" and p.ptr == "*":
        return "string"
    if p.basic():
        return p.basic()
    if p.ctype == "void":
        return "userdata"
    return p.script_type()


class Form:
    """One declared form: a function, a constructor, an operator, a variable or a constant."""

    def __init__(self, kind, name, params=(), result=None, static=False, ctype=None, line=0):
        self.kind = kind  # function, constructor, operator, variable, constant
        self.name = name  # the script name (operators: the operator symbol)
        self.params = list(params)
        self.result = result
        self.static = static
        self.ctype = ctype
        self.line = line
        self.handwritten = False

    def results(self):
        if getattr(self, "override", None):
            return [self.override]
        out = []
        if self.result:
            out.append(self.result)
        for p in self.params:
            if p.returned_again():
                out.append(f"{p.name}: {p.basic()}")
        return out

    def registered_names(self):
        """The names the generator registers for this form (the registration log's names)."""
        if self.kind == "constructor":
            return ["new", "new_local", ".call"]
        if self.kind == "operator":
            if self.name == "[]":
                return [".seti", ".geti"] if self.result_ref else [".geti"]
            return [OPERATORS[self.name]]
        return [self.name]


class Class:
    def __init__(self, name, base, package, pkg_path):
        self.name = name
        self.base = base
        self.package = package
        self.pkg_path = pkg_path
        self.forms = []
        self.note = ""

    def receiver(self):
        """The name a signature gives an instance: aabb, pickInfo, vec3."""
        if self.name.isupper():
            return self.name.lower()
        return self.name[0].lower() + self.name[1:]


def split_params(text):
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return [p for p in parts if p.strip() and p.strip() != "void"]


def parse_package(name, path):
    classes, globals_ = [], []
    includes = []
    current = None
    text = open(path, encoding="utf-8").read()
    for number, raw in enumerate(text.splitlines(), 1):
        where = f"{rel(path)}:{number}"
        line = raw.split("//")[0].strip()
        if not line:
            continue
        m = re.match(r'^\$#include\s+"([^"]+)"', line)
        if m:
            includes.append(m.group(1))
            continue
        if line.startswith("$"):
            continue
        m = re.match(r"^class\s+(\w+)\s*(?::\s*public\s+(\w+))?\s*(\{)?\s*(\};)?$", line)
        if m:
            current = Class(m.group(1), m.group(2) or "", name, path)
            classes.append(current)
            if m.group(4):
                current = None
            continue
        if line == "{":
            continue
        if line == "};":
            current = None
            continue
        target = current.forms if current else globals_
        owner = current.name if current else None
        m = re.match(r"^static\s+const\s+int\s+(\w+)\s*;$", line)
        if m:
            target.append(Form("constant", m.group(1), line=number))
            continue
        m = re.match(r"^(.*?)\b(\w+)\s*(?:@\s*(\w+))?\s*\((.*)\)\s*(const)?\s*;$", line)
        if m and "operator" not in line:
            head, cname, alias, params = m.group(1).strip(), m.group(2), m.group(3), m.group(4)
            params = [Param(p, where) for p in split_params(params)]
            if owner and cname == owner and head == "":
                target.append(Form("constructor", owner, params, owner, static=True, line=number))
                continue
            static = head.startswith("static")
            result = script_result_type(head)
            target.append(Form("function", alias or cname, params, result, static=static, line=number))
            continue
        m = re.match(r"^(.*?)\boperator\s*(\[\]|==|<=|<|\+|-|\*|/)\s*\((.*)\)\s*(const)?\s*;$", line)
        if m:
            head = m.group(1).strip()
            form = Form("operator", m.group(2), [Param(p, where) for p in split_params(m.group(3))],
                        script_result_type(head.rstrip("&").strip() if m.group(2) == "[]" else head), line=number)
            form.result_ref = head.endswith("&") and not head.startswith("const")
            target.append(form)
            continue
        m = re.match(r"^(.*?)\b(\w+)\s*(?:@\s*(\w+))?\s*;$", line)
        if m and current:
            p = Param(f"{m.group(1).strip()} {m.group(2)}", where)
            target.append(Form("variable", m.group(3) or m.group(2), result=p.script_type(), ctype=p, line=number))
            continue
        raise Fail(f"{where}: cannot read '{line}'")
    return classes, globals_, includes


def package_order():
    text = open(os.path.join(ROOT, "script_api", "PackageOrder.cmake"), encoding="utf-8").read()
    m = re.search(r"set\(CORVANTIS_SCRIPT_PACKAGES(.*?)\)", text, re.S)
    return m.group(1).split()


def find_packages():
    found = {}
    for folder in ENGINE_FOLDERS:
        for path in glob.glob(os.path.join(ROOT, folder, "**", "*.pkg"), recursive=True):
            found[os.path.splitext(os.path.basename(path))[0]] = path
    return found


def constant_values(classes, includes):
    """Fills each constant form's value from the headers the package includes."""
    texts = []
    for inc in includes:
        path = os.path.join(ROOT, inc)
        # the header and the source beside it (which may define a static member's value)
        for candidate in (path, os.path.splitext(path)[0] + ".cpp"):
            if os.path.exists(candidate):
                texts.append(open(candidate, encoding="utf-8").read())
    for cls in classes:
        for form in cls.forms:
            if form.kind != "constant":
                continue
            value = None
            for text in texts:
                # the constant inside the class or struct of the script class's name
                body = re.search(r"\b(?:class|struct)\s+" + cls.name + r"\b[^;{]*\{(.*?)\n\};", text, re.S)
                if not body:
                    continue
                m = re.search(r"static\s+(?:constexpr|const)\s+int\s+" + form.name + r"\s*=\s*([^;]+);", body.group(1))
                if not m:  # an enumerator
                    m = re.search(r"^\s*" + form.name + r"\s*=\s*([^,;\n}]+?)\s*,?\s*(?://.*)?$", body.group(1), re.M)
                if m:
                    value = m.group(1).strip()
                    break
            if value is None:  # a static member defined in the source
                for text in texts:
                    m = re.search(r"\bconst\s+int\s+" + cls.name + "::" + form.name + r"\s*=\s*([^;]+);", text)
                    if m:
                        value = m.group(1).strip()
                        break
            if value is None:  # an enumerator of the header's own
                for text in texts:
                    m = re.search(r"^\s*" + form.name + r"\s*=\s*([^,;\n}]+?)\s*,?\s*(?://.*)?$", text, re.M)
                    if m:
                        value = m.group(1).strip()
                        break
            if value is None:
                raise Fail(f"{rel(cls.pkg_path)}:{form.line}: no value found for {cls.name}.{form.name}")
            form.value = value


def handwritten(classes, package):
    """Marks the forms replaced by script_api/handwritten/<package>.h."""
    path = os.path.join(ROOT, "script_api", "handwritten", package + ".h")
    if not os.path.exists(path):
        return
    text = open(path, encoding="utf-8").read()
    disabled = re.findall(r"#define\s+TOLUA_DISABLE_(\w+)", text)
    for cls in classes:
        counters = {}
        for form in cls.forms:
            names = []
            if form.kind == "variable":
                names = [f"tolua_get_{cls.name}_{form.name}", f"tolua_set_{cls.name}_{form.name}",
                         f"tolua_get_{cls.name}_{form.name}_ptr", f"tolua_set_{cls.name}_{form.name}_ptr"]
            elif form.kind == "constant":
                names = [f"tolua_get_{cls.name}_{form.name}"]
            elif form.kind == "function":
                n = counters.get(form.name, 0)
                counters[form.name] = n + 1
                names = [f"tolua_{package}_{cls.name}_{form.name}{n:02d}"]
            if any(d in names for d in disabled):
                form.handwritten = True


def check_declarations(packages):
    """Every parameter read from a declaration, against the declaration's own words: the name
    is the last word whole, and the type is every word before it (less const, * and &), so a
    name can never be a fragment of its declaration ("float intensity" read as the type
    "float int" and the name "ensity")."""
    problems, count = [], 0
    for package, (classes, globals_) in packages.items():
        groups = [(cls.name, cls.forms) for cls in classes] + [("globals", globals_)]
        for owner, forms in groups:
            for form in forms:
                for p in form.params:
                    count += 1
                    words = re.findall(r"[A-Za-z_][\w:]*|[*&]", p.raw)
                    types = [w for w in words[:-1] if w not in ("const", "*", "&")]
                    if not words or p.name != words[-1] or p.ctype.split() != types:
                        problems.append(f"{rel(packages_paths[package])}:{form.line}: {owner}.{form.name}: "
                                        f"'{p.raw}' read as the type '{p.ctype}' and the name '{p.name}'")
    if problems:
        raise Fail("parameters read wrongly:\n  " + "\n  ".join(problems))
    return count


# ---- notes -----------------------------------------------------------------------------


def read_notes():
    """docs/api-notes.md: '# Class' and '## member' headings, each followed by its text;
    '## member(arguments) -> results' also gives the arguments or the results of a
    hand-written member, which the declaration does not show; '# :intro', '# :globals' and
    '# :callbacks' hold the reference's own sections. An example is a ```lua block followed
    by the ```prints block of the lines it prints (the test ApiNotes.EveryExamplePrintsWhat-
    TheNotesSay runs each as a game)."""
    notes, current, member = {}, None, None
    lines = open(NOTES, encoding="utf-8").read().splitlines()
    fence, closed = None, None  # the language of the open block; of the block just closed
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            if fence is None:
                if line == "```prints" and closed != "lua":
                    raise Fail(f"{rel(NOTES)}:{number}: a ```prints block must follow a ```lua block")
                fence, closed = line[3:], None
            else:
                fence, closed = None, fence
        elif line.strip() and fence is None:
            closed = None
        m = re.match(r"^# (\S+)\s*$", line) if fence is None else None
        if m:
            current, member = m.group(1), None
            notes.setdefault(current, {"": [], "members": {}, "results": {}, "args": {}, "line": number})
            continue
        m = re.match(r"^## (\w+)(\(.*\))?(?:\s+->\s+(.+?))?\s*$", line) if fence is None else None
        if m and current and not current.startswith(":"):
            member = m.group(1)
            notes[current]["members"][member] = []
            if m.group(2):
                notes[current]["args"][member] = m.group(2)[1:-1]
            if m.group(3):
                notes[current]["results"][member] = m.group(3)
            continue
        if current is None:
            continue
        target = notes[current]["members"][member] if member else notes[current][""]
        target.append(line)
    return notes


def joined(lines):
    """A note's text; each example (a ```lua block and the ```prints block after it) becomes
    one block of code with the printed lines after it, each behind "--> "."""
    out, i = [], 0
    while i < len(lines):
        if lines[i] == "```prints":
            while out and not out[-1].strip():
                out.pop()
            out.pop()  # the end of the code block
            i += 1
            while i < len(lines) and lines[i] != "```":
                out.append("--> " + lines[i] if lines[i] else "-->")
                i += 1
            out.append("```")
        else:
            out.append(lines[i])
        i += 1
    return "\n".join(out).strip()


# ---- the engine's callbacks ------------------------------------------------------------


def engine_callbacks():
    """The names of the script functions the engine calls on an entity's script."""
    names = set()
    for folder in ["scene", "physics", "renderer_gl2", "sound", "navigation"]:
        for path in glob.glob(os.path.join(ROOT, folder, "**", "*.cpp"), recursive=True):
            text = open(path, encoding="utf-8").read()
            names.update(re.findall(r'Call(?:Collision)?Function\("(\w+)"', text))
            names.update(re.findall(r'CallList\([^;]*?"(\w+)"', text))
    return names


# ---- the generated code ----------------------------------------------------------------


def generated_results(directory, package):
    """Per class, the (registered name, result count) of every generated function, in
    registration order."""
    path = os.path.join(directory, package + ".cpp")
    if not os.path.exists(path):
        raise Fail(f"{path}: missing (build the project first)")
    text = open(path, encoding="utf-8").read()
    counts = {}
    for m in re.finditer(r"static int (tolua_\w+)\(lua_State\* tolua_S\)\n\{(.*?)\n\}\n", text, re.S):
        r = re.search(r"^ return (\d+);$", m.group(2), re.M)
        counts[m.group(1)] = int(r.group(1)) if r else None
    out, module = {}, None
    # The registrations go through the engine's recording calls (Script::RecordBeginModule,
    # RecordEndModule, RecordFunction; the Interpreter package registers its functions through
    # CvRegisterOnCallingThread), which the generator writes in place of tolua's own.
    pattern = r'(RecordBeginModule|RecordEndModule|RecordFunction|CvRegisterOnCallingThread)\(tolua_S(?:,"([^"]*)")?(?:,(\w+))?\)'
    for m in re.finditer(pattern, text):
        if m.group(1) == "RecordBeginModule":
            module = m.group(2)
        elif m.group(1) == "RecordEndModule":
            module = None
        else:
            out.setdefault(module or "", []).append((m.group(2), counts.get(m.group(3))))
    return out


def check_generated(packages, directory):
    problems = []
    for package, (classes, globals_) in packages.items():
        gen = generated_results(directory, package)
        groups = [(cls.name, cls.forms) for cls in classes]
        if globals_:
            groups.append(("", globals_))
        for owner, forms in groups:
            expected = []
            for form in forms:
                if form.kind in ("variable", "constant"):
                    continue
                count = len(form.results())
                for n in form.registered_names():
                    if form.kind == "constructor" and n == "new_local":
                        pass
                    c = count
                    if form.kind == "operator" and n == ".seti":
                        c = 0
                    expected.append((n, None if form.handwritten else c, form))
            got = gen.get(owner, [])
            if [e[0] for e in expected] != [g[0] for g in got]:
                problems.append(f"{package}/{owner or 'globals'}: declared {[e[0] for e in expected]}, "
                                f"generated {[g[0] for g in got]}")
                continue
            for (n, c, form), (_, g) in zip(expected, got):
                if c is not None and g is not None and c != g:
                    problems.append(f"{rel(packages_paths[package])}:{form.line}: {owner}.{n} gives {g} results "
                                    f"in the generated code, {c} in the reference")
    if problems:
        raise Fail("the reference does not match the generated bindings:\n  " + "\n  ".join(problems))


# ---- writing ---------------------------------------------------------------------------


def anchor(name):
    return name.lower()


def signature(cls, form):
    args = ", ".join(f"{p.name}: {p.script_type()}" + (f" = {p.default_text()}" if p.default is not None else "")
                     for p in form.params)
    if getattr(form, "args_override", None) is not None:
        args = form.args_override
    results = form.results()
    if form.kind == "constructor":
        # Calling the class gives back the value alone; the arguments handed back again come
        # only from new and new_local (the constructors' note says so).
        results = results[:1]
    tail = f" -> {', '.join(results)}" if results else ""
    if form.kind == "constructor":
        return [f"{cls.name}({args}){tail}"]
    if form.kind == "operator":
        r = cls.receiver()
        if form.name == "[]":
            out = [f"{r}[{args}]{tail}"]
            if form.result_ref:
                out.append(f"{r}[{args}] = {form.result}")
            return out
        return [f"{r} {form.name} {args}{tail}"]
    if form.kind == "variable":
        return [f"{cls.receiver()}.{form.name}: {form.result}"]
    if form.kind == "constant":
        return [f"{cls.name}.{form.name}"]
    who = cls.name if form.static else cls.receiver()
    return [f"{who}:{form.name}({args}){tail}"]


def write_reference(order, packages, notes):
    out = []
    intro = notes.get(":intro")
    if not intro:
        raise Fail(f"{rel(NOTES)}: no '# :intro' section")
    out.append(joined(intro[""]))
    out.append("")
    all_classes = [cls for package in order for cls in packages[package][0]]
    derived = {}
    for cls in all_classes:
        derived.setdefault(cls.base, []).append(cls.name)
    out.append("## Classes")
    out.append("")
    out.append(", ".join(f"[{cls.name}](#{anchor(cls.name)})" for cls in all_classes) +
               ", and the [global functions](#global-functions). The engine's calls into a game's scripts are in "
               "[Callbacks](#callbacks).")
    out.append("")
    known_names = {cls.receiver() for cls in all_classes} | {f.name for cls in all_classes for f in cls.forms}
    for cls in all_classes:
        note = notes.get(cls.name)
        if not note or not joined(note[""]):
            raise Fail(f"{rel(NOTES)}: the class {cls.name} has no note")
        out.append(f"## {cls.name}")
        out.append("")
        line = f"Base: [{cls.base}](#{anchor(cls.base)})." if cls.base else "Base: none."
        if cls.name in derived:
            line += " Derived: " + ", ".join(f"[{d}](#{anchor(d)})" for d in derived[cls.name]) + "."
        line += f" Declared in `{rel(cls.pkg_path)}`."
        out.append(line)
        out.append("")
        out.append(joined(note[""]))
        out.append("")
        member_notes = note["members"]
        names = set()
        for form in cls.forms:
            names.add(form.name if form.kind != "operator" else "operator" + form.name)
            if form.kind == "constructor":
                names.add(cls.name)
        for member in member_notes:
            if member not in names:
                raise Fail(f"{rel(NOTES)}: {cls.name} has no member '{member}'")
            # A lower-case name in backticks is an argument of the member, a member or variable
            # of some class, or Lua's own: a note does not name an argument the call has not got.
            params = {p.name for f in cls.forms if f.name == member for p in f.params}
            prose = re.sub(r"```.*?```", "", "\n".join(member_notes[member]), flags=re.S)
            for word in re.findall(r"`([a-z_]\w*)`", prose):
                if word not in params and word not in known_names and word not in LUA_NAMES:
                    raise Fail(f"{rel(NOTES)}: the note of {cls.name}.{member} names `{word}`, which is no argument "
                               f"of it ({', '.join(sorted(params)) or 'none'}) nor any member")
        for member, results in note["results"].items():
            forms = [f for f in cls.forms if f.name == member and f.handwritten]
            if not forms:
                raise Fail(f"{rel(NOTES)}: results are given only for hand-written members, not {cls.name}.{member}")
            for form in forms:
                form.override = results
        for member, args in note["args"].items():
            forms = [f for f in cls.forms if f.name == member and f.handwritten]
            if len(forms) != 1:
                raise Fail(f"{rel(NOTES)}: arguments are given only for a hand-written member of one form, "
                           f"not {cls.name}.{member}")
            forms[0].args_override = args
        sections = [("Constants", ["constant"]), ("Variables", ["variable"]), ("Constructors", ["constructor"]),
                    ("Operators", ["operator"]), ("Functions", ["function"])]
        for title, kinds in sections:
            forms = [f for f in cls.forms if f.kind in kinds]
            if not forms:
                continue
            out.append(f"### {cls.name} {title.lower()}")
            out.append("")
            if title == "Constructors":
                out.append(f"`{cls.name}(...)` makes a value the script collector frees; "
                           f"`{cls.name}:new(...)` takes the same arguments and makes one that lives until "
                           f"`Release`; `{cls.name}:new_local(...)` is the collected form again.")
                again = [p.name for f in forms for p in f.params if p.returned_again()]
                if again:
                    example = next(f for f in forms if any(p.returned_again() for p in f.params))
                    names = ", ".join(p.name for p in example.params if p.returned_again())
                    out[-1] += (f" `{cls.name}(...)` gives back the value alone; `new` and `new_local` give back "
                                f"after it the arguments declared as references, as other calls do "
                                f"(`{cls.name}:new({', '.join(p.name for p in example.params)})` gives back the value, "
                                f"then {names}).")
                out.append("")
            if title == "Constants":
                out.append("| Constant | Value | |")
                out.append("|---|---|---|")
                for form in forms:
                    n = joined(member_notes.get(form.name, [])).replace("\n", " ")
                    out.append(f"| `{signature(cls, form)[0]}` | {form.value} | {n} |")
                out.append("")
                continue
            noted = set()
            # Forms a script calls alike (the same signature: float and double numbers) are
            # listed once, with how many forms the line stands for.
            alike = {}
            for form in forms:
                for sig in signature(cls, form):
                    alike.setdefault(sig, []).append(form)
            listed = set()

            def key_of(form):
                if form.kind == "constructor":
                    return cls.name
                return form.name if form.kind != "operator" else "operator" + form.name

            for index, form in enumerate(forms):
                key = key_of(form)
                for sig in signature(cls, form):
                    if sig in listed:
                        continue
                    listed.add(sig)
                    mark = " *hand-written*" if form.handwritten else ""
                    if form.kind == "variable":
                        mark += " (read and write)"
                    same = alike[sig]
                    if len(same) > 1:
                        # what tells the forms apart: the C types where they differ
                        differ = [i for i in range(len(form.params))
                                  if len({f.params[i].ctype for f in same if i < len(f.params)}) > 1]
                        kinds = " and ".join("with " + "/".join(dict.fromkeys(f.params[i].ctype for i in differ))
                                             for f in same)
                        mark += f" ({len(same)} declared forms, {kinds} numbers: a script calls them alike)"
                    out.append(f"- `{sig}`{mark}")
                # the note after the last of the forms declared together
                if index + 1 < len(forms) and key_of(forms[index + 1]) == key:
                    continue
                if key not in noted and key in member_notes:
                    noted.add(key)
                    for text_line in joined(member_notes[key]).splitlines():
                        out.append("  " + text_line if text_line.strip() else "")
            out.append("")
    globals_ = [(package, g) for package in order for g in packages[package][1]]
    out.append("## Global functions")
    out.append("")
    gnote = notes.get(":globals")
    if gnote:
        out.append(joined(gnote[""]))
        out.append("")
    for package, form in globals_:
        args = ", ".join(f"{p.name}: {p.script_type()}" for p in form.params)
        out.append(f"- `{form.name}({args}) -> {', '.join(form.results())}`")
    out.append("")
    callbacks = notes.get(":callbacks")
    if not callbacks:
        raise Fail(f"{rel(NOTES)}: no '# :callbacks' section")
    text = joined(callbacks[""])
    for name in sorted(engine_callbacks()):
        if f"Script:{name}(" not in text:
            raise Fail(f"{rel(NOTES)}: the engine calls the script function \"{name}\", which '# :callbacks' "
                       "does not describe")
    out.append(text)
    out.append("")
    return "\n".join(out)


packages_paths = {}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="fail when docs/reference.md is not up to date")
    parser.add_argument("--declarations", action="store_true",
                        help="only check that every parameter is read as declared")
    parser.add_argument("--generated", help="the generated binding code to compare result counts with")
    args = parser.parse_args()
    try:
        order = package_order()
        found = find_packages()
        packages = {}
        for package in order:
            if package not in found:
                raise Fail(f"script_api/PackageOrder.cmake names {package}, which has no .pkg file")
            packages_paths[package] = found[package]
            classes, globals_, includes = parse_package(package, found[package])
            constant_values(classes, includes)
            handwritten(classes, package)
            packages[package] = (classes, globals_)
        count = check_declarations(packages)
        if args.declarations:
            print(f"{count} parameters of {len(packages)} packages read as declared")
            return 0
        if args.generated:
            check_generated(packages, args.generated)
        text = write_reference(order, packages, read_notes())
        if args.check:
            old = open(OUTPUT, encoding="utf-8").read() if os.path.exists(OUTPUT) else ""
            if old != text:
                raise Fail(f"{rel(OUTPUT)} is not up to date: run scripts/apidoc.py and commit the result")
            print(f"{rel(OUTPUT)} is up to date")
        else:
            with open(OUTPUT, "w", encoding="utf-8") as f:
                f.write(text)
            print(f"wrote {rel(OUTPUT)}")
    except Fail as e:
        print(f"Error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
