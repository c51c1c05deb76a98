#!/usr/bin/env python3
"""interface_hash.py INTERFACE_DEF: prints the interface hash of the bridge's description, computed
apart from the C++ side: the text each entry stands for (as the preprocessor stringifies it), then
32-bit FNV-1a over all of it, as a signed number."""
import re
import sys

MACROS = ("VT_ENUM_D", "VT_ENUM", "VT_RECORD_D", "VT_RECORD", "VT_OP")


def strip_comments(src):
    out, i, n = [], 0, len(src)
    while i < n:
        if src.startswith("//", i):
            i = src.find("\n", i)
            i = n if i < 0 else i
            out.append(" ")
        elif src.startswith("/*", i):
            i = src.index("*/", i) + 2
            out.append(" ")
        elif src[i] == '"':
            j = i + 1
            while src[j] != '"':
                j += 2 if src[j] == "\\" else 1
            out.append(src[i:j + 1])
            i = j + 1
        else:
            out.append(src[i])
            i += 1
    return "".join(out)


def split_call(src, start):
    """The argument texts of the call whose '(' is at start, split at top-level commas, and the end."""
    depth, args, cur, i = 0, [], [], start
    while True:
        c = src[i]
        if c == '"':
            j = src.index('"', i + 1)
            cur.append(src[i:j + 1])
            i = j + 1
            continue
        if c == "(":
            depth += 1
            if depth == 1:
                i += 1
                continue
        elif c == ")":
            depth -= 1
            if depth == 0:
                args.append("".join(cur))
                return args, i + 1
        elif c == "," and depth == 1:
            args.append("".join(cur))
            cur = []
            i += 1
            continue
        cur.append(c)
        i += 1


def spelled(text):
    """A macro argument as # spells it: outer whitespace dropped, each inner run one space."""
    return re.sub(r"\s+", " ", text.strip())


def literal(text):
    text = text.strip()
    assert text.startswith('"') and text.endswith('"'), text
    return text[1:-1]


def interface_text(src):
    src = strip_comments(src)
    src = "\n".join(line for line in src.split("\n") if not line.lstrip().startswith("#"))
    out = []
    for m in re.finditer(r"\b(%s)\s*\(" % "|".join(MACROS), src):
        args, _ = split_call(src, m.end() - 1)
        kind = m.group(1)
        if kind == "VT_OP":
            ident, owner, name, mode, fails, arguments, result = args
            out.append("op %s %s.%s %s %s (%s) -> %s\n" % (spelled(ident), spelled(owner), spelled(name), spelled(mode),
                                                           spelled(fails), literal(arguments), literal(result)))
        else:
            word = "enum" if kind.startswith("VT_ENUM") else "record"
            out.append("%s %s {%s}\n" % (word, spelled(args[0]), spelled(",".join(args[1:]))))
    # The entry points' own signatures close the contract (sizes are 64-bit since they were added).
    out.append("entry buffer_new(i64) buffer_resize(ptr,i64,i64) dispatch_async(i32,i64,ptr,i64,i64) "
               "dispatch_sync(i32,ptr,i64,i64)\n")
    # A stream's success frame may carry several items back to back.
    out.append("stream frame: item+\n")
    return "".join(out)


def fnv1a32(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h - (1 << 32) if h >= 1 << 31 else h


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        text = interface_text(f.read())
    if len(sys.argv) > 2 and sys.argv[2] == "--text":
        sys.stdout.write(text)
    print(fnv1a32(text.encode("utf-8")))
