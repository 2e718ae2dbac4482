// The fixed regular expressions of the pattern extractors, used exactly as
// written here.
#pragma once

#include <string_view>

namespace vorl::core::code_analyzer::patterns {

// The call pattern of every pattern extractor but the JavaScript one.
inline constexpr std::string_view kCall = R"re(\b([a-zA-Z_][a-zA-Z0-9_]*)\s*\()re";

// Python
inline constexpr std::string_view kPythonFunction =
    R"re((?m)^(?:\s*@(?:staticmethod|classmethod)\s*\n\s*)?def\s+([a-zA-Z_][a-zA-Z0-9_]*)\s*\(([^)]*)\)\s*(?:->\s*[^:]+)?:)re";
// The header must start in the first column, so a class nested in another block is not matched.
// Bases in parentheses are consumed but not captured.
inline constexpr std::string_view kPythonClass =
    R"re((?m)^class\s+([a-zA-Z_][a-zA-Z0-9_]*)\s*(?:\([^)]+\))?\s*:)re";
// Without (?m) the `^` holds only at the start of the text. `\s` also takes line feeds, so blank
// lines ahead of the first statement become part of group 1.
inline constexpr std::string_view kPythonIndentation = R"re(^(\s*))re";
// Preceded by "(?m)^" and the class body's indentation in spaces.
inline constexpr std::string_view kPythonMethodTail = R"re((\s*)def\s+([a-zA-Z_][a-zA-Z0-9_]*)\s*\()re";
// Group 1 is the module of a `from` import and stays unset for a plain `import`; group 2 is the
// rest of the line. `from a.b import c, d` gives "a.b" and "c, d".
inline constexpr std::string_view kPythonImport =
    R"re((?m)^(?:from\s+([a-zA-Z_][a-zA-Z0-9_.]*)\s+)?import\s+(.+))re";

// JavaScript (also TypeScript)
inline constexpr std::string_view kJsDeclaration =
    R"re((?m)^(?:export\s+)?(?:async\s+)?function\s+([a-zA-Z_$][a-zA-Z0-9_$]*)\s*\(([^)]*)\))re";
// Only the variable's name is captured. The parameters must stand in parentheses, so `const f = x
// => x` is not matched.
inline constexpr std::string_view kJsArrow =
    R"re((?m)^(?:export\s+)?(?:const|let|var)\s+([a-zA-Z_$][a-zA-Z0-9_$]*)\s*=\s*(?:async\s+)?\([^)]*\)\s*=>)re";
// The match stops at the keyword, so `const f = function g()` yields f, the name of the variable.
inline constexpr std::string_view kJsExpression =
    R"re((?m)^(?:export\s+)?(?:const|let|var)\s+([a-zA-Z_$][a-zA-Z0-9_$]*)\s*=\s*(?:async\s+)?function)re";
inline constexpr std::string_view kJsClass =
    R"re((?m)^(?:export\s+)?class\s+([a-zA-Z_$][a-zA-Z0-9_$]*)\s*(?:extends\s+[a-zA-Z_$][a-zA-Z0-9_$]*)?\s*\{)re";
// The leading `\s*` admits indented members, and the closing `{` keeps a plain call such as
// `run(1);` out.
inline constexpr std::string_view kJsMethod =
    R"re((?m)^\s*(?:async\s+)?([a-zA-Z_$][a-zA-Z0-9_$]*)\s*\([^)]*\)\s*\{)re";
// Differs from kCall by the `$` in names: `a$b(` yields "a$b" here, where kCall would yield "b".
inline constexpr std::string_view kJsCall = R"re(\b([a-zA-Z_$][a-zA-Z0-9_$]*)\s*\()re";
inline constexpr std::string_view kJsImport =
    R"re(import\s+(?:\{[^}]+\}|[\w$*]+)\s+from\s+["']([^"']+)["'])re";
// Only a quoted literal counts; `require(name)` gives no match.
inline constexpr std::string_view kJsRequire = R"re(require\s*\(\s*["']([^"']+)["']\s*\))re";

// C (also C++)
inline constexpr std::string_view kCFunction =
    R"re((?m)^(?:(?:static|extern|inline)?\s*)?(?:const\s+)?(?:void|int|char|float|double|long|short|unsigned|struct\s+\w+|typedef\s+\w+|\w+)\s+\*?\s*([a-zA-Z_][a-zA-Z0-9_]*)\s*\(([^)]*)\)\s*(?:const)?\s*\{?)re";
// The brace is required, so the forward declaration `struct A;` is not taken for a definition.
inline constexpr std::string_view kCStructure =
    R"re((?m)^(?:typedef\s+)?struct\s+([a-zA-Z_][a-zA-Z0-9_]*)\s*\{)re";
inline constexpr std::string_view kCInclude = R"re(#include\s*[<"]([^>"]+)[>"])re";

// Java
inline constexpr std::string_view kJavaFunction =
    R"re((?m)^(?:public|private|protected)?\s*(?:static\s+)?(?:final\s+)?(?:synchronized\s+)?(?:[\w<>\[\]]+)\s+([a-zA-Z_][a-zA-Z0-9_]*)\s*\(([^)]*)\)[\s{]*$)re";
inline constexpr std::string_view kJavaClass =
    R"re((?m)^(?:public|private|protected)?\s*(?:abstract\s+)?(?:final\s+)?class\s+([a-zA-Z_][a-zA-Z0-9_]*)\s*(?:extends\s+[a-zA-Z_][a-zA-Z0-9_]*)?\s*(?:implements\s+[^{]+)?\{)re";
inline constexpr std::string_view kJavaImport = R"re((?m)^import\s+([a-zA-Z0-9_.]+)\s*;)re";

// Rust
inline constexpr std::string_view kRustFunction =
    R"re((?m)^(?:pub\s+)?(?:async\s+)?(?:unsafe\s+)?(?:extern\s+[^}]+\s+)?fn\s+([a-zA-Z_][a-zA-Z0-9_]*)\s*(?:<[^>]+>)?\(([^)]*)\)(?:\s*->\s*[^=]+)?\s*\{?)re";
// No brace is required, so `struct A;` and `struct A(u8);` match as well.
inline constexpr std::string_view kRustStruct =
    R"re((?m)^(?:pub\s+)?(?:(?:unsafe\s+)?(?:extern\s+[^}]+\s+)?)?struct\s+([a-zA-Z_][a-zA-Z0-9_]*))re";
// Has no capturing group. The brace must follow a single name, which leaves out `impl Trait for
// Type {`.
inline constexpr std::string_view kRustImpl =
    R"re((?m)^(?:pub\s+)?impl(?:<[^>]+>)?\s+(?:[a-zA-Z_][a-zA-Z0-9_]*)\s*\{)re";
// `[^;]+` runs across line feeds, so a braced list over several lines is one match.
inline constexpr std::string_view kRustUse = R"re((?m)^use\s+([^;]+);)re";

// Go
inline constexpr std::string_view kGoFunction =
    R"re((?m)^func\s+(?:(?:\([^)]+\)\s+)?(?:\*?[a-zA-Z_][a-zA-Z0-9_]*)\s+)?([a-zA-Z_][a-zA-Z0-9_]*)\s*\(([^)]*)\))re";
inline constexpr std::string_view kGoStruct =
    R"re((?m)^type\s+([a-zA-Z_][a-zA-Z0-9_]*)\s+struct\s*\{)re";
inline constexpr std::string_view kGoInterface =
    R"re((?m)^type\s+([a-zA-Z_][a-zA-Z0-9_]*)\s+interface\s*\{)re";
inline constexpr std::string_view kGoImport = R"re(import\s+(?:\([^"]*\)|"([^"]+)"))re";

}  // namespace vorl::core::code_analyzer::patterns
