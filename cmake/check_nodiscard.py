#!/usr/bin/env python3
"""Fails when a function of ours returns a result or an error value without [[nodiscard]].

The build makes a discarded [[nodiscard]] value an error; this check keeps new functions from
slipping past it by lacking the attribute. It reads the sources as tokens (no compiler), so it
knows only what the text shows:

- a result type is std::expected<...>, std::unexpected<...>, std::optional<E> of an error type E,
  an error type itself (a name that is Error or ends in Error), or an alias of one of these
  declared with `using` in the file or in a header it includes;
- a function is declared at namespace or class scope; block scopes (bodies, initialisers,
  lambdas) are not read, so locals, parameters and lambdas' return types are never flagged;
- a definition whose name is qualified (A::f) redeclares something declared elsewhere, and an
  unqualified definition is covered by a marked declaration of the same name in the same
  namespace and class; every other declaration must carry the attribute itself.

Usage: check_nodiscard.py ROOT       report file:line and the declaration, exit 1 if any
       check_nodiscard.py --fix ROOT insert [[nodiscard]] where it is missing
"""

import bisect
import os
import re
import sys
from dataclasses import dataclass, field

SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".cc")
DECL_SPECIFIERS = {
    "static", "virtual", "inline", "constexpr", "consteval", "friend", "extern", "explicit",
    "typename",
}
# A trailing name of one of these ends a declarator's qualifiers, never its name.
NOT_NAMES = {"const", "volatile", "noexcept", "override", "final", "requires", "throw"}

TOKEN_RE = re.compile(r"[A-Za-z_]\w*|\.?\d[\w.']*|::|->|\S")


class Token:
    __slots__ = ("text", "offset", "_lines")

    def __init__(self, text, offset, lines):
        self.text = text
        self.offset = offset
        self._lines = lines

    @property
    def line(self):
        return bisect.bisect_right(self._lines, self.offset) + 1


LEXEMES_RE = re.compile(
    r"""(?P<pre>^[ \t]*\#(?:\\\n|[^\n])*)
      | (?P<raw>(?<!\w)(?:u8|[uUL])?R"(?P<delim>[^(\s"]{0,16})\(.*?\)(?P=delim)")
      | (?P<comment>//[^\n]*|/\*.*?\*/)
      | (?P<string>(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])+')
      | (?P<keep>(?<![\w.])\.?\d[\w.]*'[\w.']*)
    """,
    re.VERBOSE | re.MULTILINE | re.DOTALL,
)


def strip_source(text):
    """Blanks comments, string and character literals and preprocessor lines, keeping offsets."""

    def blank(m):
        if m.lastgroup == "keep":
            return m.group(0)
        kept = "\n".join(" " * len(part) for part in m.group(0).split("\n"))
        # A literal stays a token, so `extern "C"` still reads as one.
        return '"' + kept[1:] if m.lastgroup in ("raw", "string") else kept

    return LEXEMES_RE.sub(blank, text)


def tokenize(text):
    """The tokens of a source: names, numbers, `::`, `->` and single punctuation characters."""
    stripped = strip_source(text)
    lines = [m.start() for m in re.finditer("\n", stripped)]
    return [Token(m.group(), m.start(), lines) for m in TOKEN_RE.finditer(stripped)]


def skip_balanced(tokens, i, open_text, close_text):
    """Index just past the bracket group starting at tokens[i] (which is open_text)."""
    depth = 0
    while i < len(tokens):
        t = tokens[i].text
        if t == open_text:
            depth += 1
        elif t == close_text:
            depth -= 1
            if depth == 0:
                return i + 1
        elif open_text == "<" and t in (";", "{", "}"):
            return i
        i += 1
    return i


def skip_angles(tokens, i):
    """Past a template argument list at tokens[i] == '<', minding nested () and []."""
    depth = 0
    while i < len(tokens):
        t = tokens[i].text
        if t in ("(", "["):
            i = skip_balanced(tokens, i, t, ")" if t == "(" else "]")
            continue
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif t in (";", "{", "}"):
            return i
        i += 1
    return i


@dataclass
class TypeRef:
    start: int
    end: int
    names: list  # qualified name parts of the head, e.g. ["std", "expected"]
    args: list  # (start, end) token ranges of the top-level template arguments
    indirect: bool  # ends in & or * (a reference or pointer, not a value)


def read_type(tokens, i):
    """Reads a type at tokens[i]: cv, a qualified name with template arguments, then & or *."""
    start = i
    while i < len(tokens) and tokens[i].text in ("const", "volatile", "typename"):
        i += 1
    names = []
    args = []
    if i < len(tokens) and tokens[i].text == "::":
        i += 1
    while i < len(tokens) and re.match(r"[A-Za-z_]", tokens[i].text):
        names.append(tokens[i].text)
        i += 1
        if i < len(tokens) and tokens[i].text == "<":
            end = skip_angles(tokens, i)
            args = split_args(tokens, i + 1, end - 1)
            i = end
        if i < len(tokens) and tokens[i].text == "::":
            args = []
            i += 1
            continue
        break
    if not names:
        return None
    while i < len(tokens) and tokens[i].text in ("const", "volatile"):
        i += 1
    indirect = False
    while i < len(tokens) and tokens[i].text in ("&", "*", "&&", "const"):
        indirect = indirect or tokens[i].text != "const"
        i += 1
    return TypeRef(start, i, names, args, indirect)


def split_args(tokens, a, b):
    """The (start, end) ranges of the comma-separated arguments in tokens[a:b]."""
    parts = []
    depth = 0
    begin = a
    i = a
    while i < b:
        t = tokens[i].text
        if t in ("<", "(", "["):
            depth += 1
        elif t in (">", ")", "]"):
            depth -= 1
        elif t == "," and depth == 0:
            parts.append((begin, i))
            begin = i + 1
        i += 1
    if begin < b:
        parts.append((begin, b))
    return parts


def is_error_name(name):
    return name == "Error" or (name.endswith("Error") and name[:1].isupper())


class Kinds:
    """Decides which types are results, given the aliases visible in one file."""

    def __init__(self, aliases):
        self.aliases = aliases  # alias name -> line of its `using`

    def is_result(self, tokens, ref):
        if ref is None or ref.indirect:
            return False
        head = ref.names[-1]
        qualified_std = len(ref.names) >= 2 and ref.names[-2] == "std"
        if qualified_std and head in ("expected", "unexpected"):
            return True
        if qualified_std and head == "optional" and len(ref.args) == 1:
            a, b = ref.args[0]
            inner = read_type(tokens, a)
            return inner is not None and inner.end == b and self.is_error(inner)
        if qualified_std:
            return False
        return self.is_error(ref) or head in self.aliases

    def is_error(self, ref):
        return not ref.indirect and is_error_name(ref.names[-1]) and not ref.args


@dataclass
class Decl:
    path: str
    line: int
    text: str
    name: str
    scope: tuple  # names of the namespaces and classes around it, "" for an anonymous namespace
    qualified: bool
    definition: bool
    marked: bool
    insert_at: int  # character offset where [[nodiscard]] goes
    friend: bool
    internal: bool  # static or in an anonymous namespace: visible in this file only


@dataclass
class FileScan:
    path: str
    text: str
    includes: list
    aliases: dict = field(default_factory=dict)  # name -> line
    decls: list = field(default_factory=list)
    _tokens: list = None

    @property
    def tokens(self):
        if self._tokens is None:
            self._tokens = tokenize(self.text)
        return self._tokens

    def mentions(self, words):
        return re.search(r"\b(?:" + "|".join(sorted(words)) + r")\b", self.text) is not None


MACRO_RE = re.compile(r"[A-Z][A-Z0-9]*_[A-Z0-9_]+$")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def scan_file(root, path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    rel = os.path.relpath(path, root)
    return FileScan(rel, text, INCLUDE_RE.findall(text))


def statements(tokens):
    """Yields (scope, start, end, terminator) for each statement at namespace or class scope.

    scope is a tuple of (kind, names) pairs; statements inside blocks are not yielded.
    """
    stack = []  # (kind, names): kind is namespace, class or block
    start = 0  # None: the rest of this statement is declarators, up to its `;`
    i = 0
    n = len(tokens)
    while i < n:
        t = tokens[i].text
        if stack and stack[-1][0] == "block":
            if t == "{":
                stack.append(("block", ()))
            elif t == "}":
                stack.pop()
                if not stack or stack[-1][0] != "block":
                    # A body ends its statement; an initialiser `= {...}` goes on to the `;`.
                    following = tokens[i + 1].text if i + 1 < n else ""
                    start = None if following in (";", ",") else i + 1
            i += 1
            continue
        if t in ("(", "["):
            macro = t == "(" and start == i - 1 and MACRO_RE.match(tokens[start].text)
            i = skip_balanced(tokens, i, t, ")" if t == "(" else "]")
            # A macro used as a line of its own, `MACRO(...)` with no `;`, ends its statement.
            if macro and i < n and tokens[i].line > tokens[i - 1].line \
                    and tokens[i].text not in (";", "{"):
                start = i
            continue
        if start is None:
            if t == ";":
                start = i + 1
            i += 1
            continue
        if t == ";":
            yield tuple(stack), start, i, ";"
            start = i + 1
        elif t == ":" and i == start + 1 and tokens[start].text in ("public", "private",
                                                                      "protected"):
            start = i + 1
        elif t == "{":
            kind, names = classify_brace(tokens, start, i)
            if kind == "block":
                yield tuple(stack), start, i, "{"
            stack.append((kind, names))
            start = i + 1
        elif t == "}":
            kind = stack.pop()[0] if stack else "namespace"
            start = i + 1
            if i + 1 < n and tokens[i + 1].text == ";":
                i += 1
                start = i + 1
            elif kind == "class":
                start = None  # `struct {...} name;`
        i += 1


def classify_brace(tokens, start, brace):
    """What a `{` at namespace or class scope opens: a namespace, a class, or a block."""
    words = [t.text for t in tokens[start:brace]]
    j = 0
    while j < len(words) and words[j] == "inline":
        j += 1
    if j < len(words) and words[j] == "namespace":
        names = [w for w in words[j + 1:] if w != "::" and w != "inline"]
        return "namespace", tuple(names) if names else ("",)
    if words[j:j + 1] == ["extern"] and all(w == '"' for w in words[j + 1:]):
        return "namespace", ()
    j = skip_template_heads(tokens, start, brace) - start
    j = skip_attributes(tokens, start + j, brace) - start
    if j < len(words) and words[j] in ("class", "struct", "union"):
        k = skip_attributes(tokens, start + j + 1, brace) - start
        if "(" not in words[k:]:
            name = words[k] if k < len(words) and re.match(r"[A-Za-z_]", words[k]) else ""
            return "class", (name,)
    return "block", ()


def skip_attributes(tokens, i, end):
    """Past any [[...]] and alignas(...) at tokens[i]."""
    while i < end:
        if tokens[i].text == "[" and i + 1 < end and tokens[i + 1].text == "[":
            i = skip_balanced(tokens, i, "[", "]")
        elif tokens[i].text == "alignas" and i + 1 < end and tokens[i + 1].text == "(":
            i = skip_balanced(tokens, i + 1, "(", ")")
        else:
            return i
    return i


def skip_template_heads(tokens, i, end):
    """Past any `template <...>` at tokens[i]."""
    while i < end and tokens[i].text == "template":
        if i + 1 < end and tokens[i + 1].text == "<":
            i = skip_angles(tokens, i + 1)
        else:
            i += 1
    return i


def analyse(scan, kinds, scope, start, end, terminator):
    """The function declaration returning a result in tokens[start:end], or None."""
    tokens = scan.tokens
    if start >= end:
        return None
    i = skip_template_heads(tokens, start, end)
    first = i
    marked = False
    friend = False
    internal = False
    while i < end:
        t = tokens[i].text
        if t == "[" and i + 1 < end and tokens[i + 1].text == "[":
            close = skip_balanced(tokens, i, "[", "]")
            if any(tok.text == "nodiscard" for tok in tokens[i:close]):
                marked = True
            i = close
            continue
        if t in DECL_SPECIFIERS:
            friend = friend or t == "friend"
            internal = internal or t == "static"
            i += 1
            continue
        break
    if i >= end or tokens[i].text in ("using", "typedef", "static_assert", "return", "template",
                                      "namespace", "class", "struct", "union", "enum",
                                      "concept", "operator"):
        return None
    ref = read_type(tokens, i)
    if ref is None:
        return None
    j = ref.end
    # Declarator id: a qualified name or operator, then its parameter list.
    name_parts = []
    while j < end:
        t = tokens[j].text
        if t == "operator":
            k = j + 1
            if k < end and tokens[k].text == "(":
                k += 2
            while k < end and tokens[k].text != "(":
                k += 1
            name_parts.append("operator" + "".join(x.text for x in tokens[j + 1:k]))
            j = k
            break
        if re.match(r"[A-Za-z_~]", t) and t not in NOT_NAMES:
            name_parts.append(t)
            j += 1
            if j < end and tokens[j].text == "<" and (j + 1 >= end or tokens[j + 1].text != "<"):
                j = skip_angles(tokens, j)
            if j < end and tokens[j].text == "::":
                j += 1
                continue
            break
        break
    if not name_parts or j >= end or tokens[j].text != "(":
        return None
    params_end = skip_balanced(tokens, j, "(", ")")
    result = kinds.is_result(tokens, ref)
    if ref.names == ["auto"]:
        k = params_end
        while k < end and tokens[k].text != "->":
            if tokens[k].text == "(":
                k = skip_balanced(tokens, k, "(", ")")
                continue
            k += 1
        result = k < end and kinds.is_result(tokens, read_type(tokens, k + 1))
    if not result:
        return None
    enclosing = tuple(name for kind, names in scope if kind in ("namespace", "class")
                      for name in names)
    return Decl(
        path=scan.path,
        line=tokens[ref.start].line,
        text=" ".join(scan.text[tokens[start].offset:tokens[params_end - 1].offset + 1].split()),
        name=name_parts[-1],
        scope=enclosing + tuple(name_parts[:-1]),
        qualified=len(name_parts) > 1,
        definition=terminator == "{",
        marked=marked,
        insert_at=tokens[first].offset,
        friend=friend,
        internal=internal or "" in enclosing,
    )


def find_aliases(scan, known):
    """Names declared `using N = T;` where T is a result type (not a function or pointer type)."""
    tokens = scan.tokens
    found = {}
    for i, tok in enumerate(tokens):
        if tok.text != "using" or i + 3 >= len(tokens) or tokens[i + 2].text != "=":
            continue
        name = tokens[i + 1].text
        if not re.match(r"[A-Za-z_]\w*$", name):
            continue
        ref = read_type(tokens, i + 3)
        if ref is None or ref.end >= len(tokens) or tokens[ref.end].text != ";":
            continue
        if Kinds(known).is_result(tokens, ref) and not is_error_name(name):
            found[name] = tok.line
    return found


def source_files(root):
    """Every source below the components' folders; build trees and dot folders are skipped."""
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(
            d for d in dirnames
            if not d.startswith(".") and d != "cmake"
            and not os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt"))
        )
        if dirpath == root:
            continue
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def closure(scans, path):
    """The file and every file of ours it includes, directly or not."""
    seen = set()
    todo = [path]
    while todo:
        p = todo.pop()
        if p in seen or p not in scans:
            continue
        seen.add(p)
        todo.extend(scans[p].includes)
    return seen


def scan_tree(root):
    scans = {}
    for path in source_files(root):
        scan = scan_file(root, path)
        scans[scan.path] = scan
    closures = {path: closure(scans, path) for path in scans}

    def visible(scan):
        names = {}
        for p in closures[scan.path]:
            names.update(scans[p].aliases)
        return names

    # Aliases of aliases: repeat until no file finds a new one. Only a file that names a result
    # can declare one, so the others are never read as tokens.
    heads = {"expected", "unexpected", "optional", r"\w*Error"}
    changed = True
    while changed:
        changed = False
        for scan in scans.values():
            names = visible(scan)
            if not scan.mentions({"using"}) or not scan.mentions(heads | set(names)):
                continue
            found = find_aliases(scan, names)
            if set(found) - set(scan.aliases):
                scan.aliases.update(found)
                changed = True
    for scan in scans.values():
        names = visible(scan)
        if not scan.mentions(heads | set(names)):
            continue
        kinds = Kinds(names)
        for scope, start, end, terminator in statements(scan.tokens):
            decl = analyse(scan, kinds, scope, start, end, terminator)
            if decl is not None:
                scan.decls.append(decl)
    return scans


def missing(scans):
    """Declarations that must carry [[nodiscard]] and do not."""
    declared = {(d.scope, d.name) for scan in scans.values() for d in scan.decls
                if not d.definition and not d.friend}
    result = []
    for scan in scans.values():
        for d in scan.decls:
            if d.marked or d.qualified:
                continue
            if d.friend and not d.definition:
                # An attribute may not stand on a friend declaration that is not a definition;
                # the function's own declaration carries it.
                continue
            if d.definition and not d.internal and (d.scope, d.name) in declared:
                continue  # its declaration is checked instead
            result.append(d)
    return result


def main(argv):
    fix = "--fix" in argv
    args = [a for a in argv if a != "--fix"]
    if len(args) != 1:
        print("\n".join(__doc__.strip().splitlines()[-2:]), file=sys.stderr)
        return 2
    root = os.path.abspath(args[0])
    scans = scan_tree(root)
    found = missing(scans)
    if fix:
        by_file = {}
        for d in found:
            by_file.setdefault(d.path, []).append(d)
        for path, decls in by_file.items():
            text = scans[path].text
            for d in sorted(decls, key=lambda d: d.insert_at, reverse=True):
                text = text[:d.insert_at] + "[[nodiscard]] " + text[d.insert_at:]
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        print(f"marked {len(found)} declarations in {len(by_file)} files")
        return 0
    for d in sorted(found, key=lambda d: (d.path, d.line)):
        print(f"{d.path}:{d.line}: result without [[nodiscard]]: {d.text}")
    if found:
        print(f"{len(found)} declarations return a result or an error value without "
              "[[nodiscard]]; an ignored one would go unnoticed.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
