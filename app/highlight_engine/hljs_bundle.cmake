# cmake -P script: wraps highlight.js's CommonJS core and grammars into one script for QJSEngine.
# The result defines the global `hljs` with every grammar registered under its own name; C# is
# registered as "cs".
file(WRITE ${OUT} "var hljs = (function () {\nvar module = { exports: {} }; var exports = module.exports;\n")
file(READ ${LIB}/core.js core)
file(APPEND ${OUT} "${core}\nreturn module.exports;\n})();\n")
string(REPLACE "," ";" LANGUAGES "${LANGUAGES}")
foreach(lang IN LISTS LANGUAGES)
  file(READ ${LIB}/languages/${lang}.js grammar)
  if(lang STREQUAL "python")
    # QJSEngine has no Unicode property escapes: the Python identifier rule takes every
    # non-ASCII letter range instead, and the grammar's regexes run without the u flag.
    set(ident [=[/[\p{XID_Start}_]\p{XID_Continue}*/u]=])
    string(FIND "${grammar}" "${ident}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "highlight.js python grammar changed: its identifier rule was not found")
    endif()
    string(REPLACE "${ident}" [=[/[A-Za-z_\u00AA-\uFFFF][A-Za-z0-9_\u00AA-\uFFFF]*/]=] grammar "${grammar}")
    string(REPLACE "unicodeRegex: true" "unicodeRegex: false" grammar "${grammar}")
  endif()
  set(name ${lang})
  if(lang STREQUAL "csharp")
    set(name cs)
  endif()
  file(APPEND ${OUT} "hljs.registerLanguage('${name}', (function () {\nvar module = { exports: {} }; var exports = module.exports;\n${grammar}\nreturn module.exports;\n})());\n")
endforeach()
