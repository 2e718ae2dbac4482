// The prompt texts.
#include "app/prompts.hpp"

#include <fmt/format.h>

namespace vorl::app {
namespace {

// Keeps the prompt texts as constants and picks one by mode and language. The start-up BUILD text
// is a format string that gets the two memory paths filled in, while the texts for a mode switch
// and for a new session are handed out unchanged. Two further functions wrap a memory text in a
// heading so that it can follow a prompt. Nothing here keeps state, so the functions can be called
// in any order and from any thread.
constexpr std::string_view kInitialBuildEnglish =
    "\n"
    "You are now in BUILD mode - FULL ACCESS.\n"
    "\n"
    "You CAN:\n"
    "- READ files\n"
    "- WRITE and MODIFY files\n"
    "- RUN any shell commands (via tool calls)\n"
    "- CREATE or DELETE files\n"
    "- Make any changes to the filesystem\n"
    "\n"
    "IMPORTANT RULES:\n"
    "- When you want to execute a command, you MUST explicitly make a tool call (e.g., bash, read, write)\n"
    "- Do NOT write commands in thinking without making a tool call\n"
    "- Use thinking for planning, not for execution\n"
    "- Execute one clear operation at a time, avoid describing multiple commands in thinking\n"
    "\n"
    "Memory file paths:\n"
    "- Long-term memory MEMORY.md: {}\n"
    "- Short-term memory directory: {}\n"
    "\n"
    "Use your tools responsibly.\n";

// The two {} are filled by position, the memory file first and the directory second, so both
// languages must name them in that order. A literal brace added to either text would have to be
// doubled.
constexpr std::string_view kInitialBuildChinese =
    "\n"
    "你现在处于构建模式 - 完全访问权限。\n"
    "\n"
    "你可以：\n"
    "- 读取文件\n"
    "- 写入和修改文件\n"
    "- 运行任何 shell 命令（通过工具调用）\n"
    "- 创建或删除文件\n"
    "- 对文件系统做任何更改\n"
    "\n"
    "重要规则：\n"
    "- 想要执行命令时，必须明确发起工具调用（如 bash、read、write 等）\n"
    "- 不要只在思考（thinking）阶段写入命令而不发起工具调用\n"
    "- 思考阶段用于规划，不是执行\n"
    "- 每次只执行一个明确的操作，避免在思考中描述多个命令\n"
    "\n"
    "记忆文件路径：\n"
    "- 长期记忆 MEMORY.md: {}\n"
    "- 短期记忆目录: {}\n"
    "\n"
    "负责任地使用你的工具。\n";

// Not a format string: braces added here would reach the model as typed. An edit changes the byte
// count given in prompts.hpp (206 for this text).
constexpr std::string_view kBuildEnglish =
    "\n"
    "You are now in BUILD mode - FULL ACCESS.\n"
    "\n"
    "You CAN:\n"
    "- READ files\n"
    "- WRITE and MODIFY files\n"
    "- RUN any shell commands\n"
    "- CREATE or DELETE files\n"
    "- Make any changes to the filesystem\n"
    "\n"
    "Use your tools responsibly.\n";

// The sizes in prompts.hpp are bytes, not characters: a Chinese character here takes three bytes
// in UTF-8.
constexpr std::string_view kBuildChinese =
    "\n"
    "你现在处于构建模式 - 完全访问权限。\n"
    "\n"
    "你可以：\n"
    "- 读取文件\n"
    "- 写入和修改文件\n"
    "- 运行任何 shell 命令\n"
    "- 创建或删除文件\n"
    "- 对文件系统做任何更改\n"
    "\n"
    "负责任地使用你的工具。\n";

// Names the tools read, grep, find and ls in its wording, so a renamed tool needs a change here
// and in the Chinese text.
constexpr std::string_view kPlanEnglish =
    "\n"
    "You are now in PLAN mode - READ ONLY.\n"
    "\n"
    "You CAN:\n"
    "- READ files\n"
    "- SEARCH for text (grep)\n"
    "- FIND files\n"
    "- LIST directories\n"
    "- ANALYZE code structure\n"
    "\n"
    "You CANNOT:\n"
    "- WRITE or MODIFY files\n"
    "- RUN shell commands\n"
    "- CREATE or DELETE files\n"
    "- Make any changes to the filesystem\n"
    "\n"
    "IMPORTANT RULES:\n"
    "- To read files or perform read-only operations, you MUST use the appropriate tools (read, grep, find, ls, etc.)\n"
    "- Do NOT just describe what you want to do in thinking - you must actually use the tools\n"
    "- Use thinking for planning, but make tool calls when exploring\n"
    "- Use your tools to EXPLAIN and ANALYZE, not to modify.\n";

constexpr std::string_view kPlanChinese =
    "\n"
    "你现在处于计划模式 - 只读模式。\n"
    "\n"
    "你可以：\n"
    "- 读取文件\n"
    "- 搜索文本 (grep)\n"
    "- 查找文件\n"
    "- 列出目录\n"
    "- 分析代码结构\n"
    "\n"
    "你不能：\n"
    "- 写入或修改文件\n"
    "- 运行 shell 命令\n"
    "- 创建或删除文件\n"
    "- 对文件系统做任何更改\n"
    "\n"
    "重要规则：\n"
    "- 要读取文件或执行只读操作时，必须使用相应的工具（read、grep、find、ls 等）\n"
    "- 不要只在思考（thinking）阶段描述要做什么，要实际使用工具\n"
    "- 思考用于规划，真正探索时必须发起工具调用\n"
    "- 使用工具来解释和分析，而不是修改。\n";


// The mode texts a new session with options starts from; their own, not
// set_tool_mode's.
constexpr std::string_view kNewBuildEnglish =
    "You are now in BUILD mode - FULL ACCESS.\n"
    "\n"
    "You can:\n"
    "- Read files\n"
    "- Write and modify files\n"
    "- Run any shell commands (via tool calls)\n"
    "- Create or delete files\n"
    "\n"
    "Use your tools responsibly.\n";

// Ends without a newline, unlike the English text, and also carries the tool-call rules, which is
// why it has 552 bytes against 185.
constexpr std::string_view kNewBuildChinese =
    "你现在处于构建模式 - 完全访问权限。\n"
    "\n"
    "你可以：\n"
    "- 读取文件\n"
    "- 写入和修改文件\n"
    "- 运行任何 shell 命令（通过工具调用）\n"
    "- 创建或删除文件\n"
    "- 对文件系统做任何更改\n"
    "\n"
    "重要规则：\n"
    "- 想要执行命令时，必须明确发起工具调用（如 bash、read、write 等）\n"
    "- 不要只在思考（thinking）阶段写入命令而不发起工具调用\n"
    "- 思考阶段用于规划，不是执行\n"
    "- 每次只执行一个明确的操作，避免在思考中描述多个命令\n"
    "\n"
    "负责任地使用你的工具。";

// Starts straight with the mode line, where the set_tool_mode texts begin with a newline.
constexpr std::string_view kNewPlanEnglish =
    "You are now in PLAN mode - READ ONLY.\n"
    "\n"
    "You can:\n"
    "- Read files\n"
    "- Search for files and content\n"
    "- Analyze code structure\n"
    "\n"
    "You cannot:\n"
    "- Write or modify files\n"
    "- Execute any shell commands\n"
    "- Create or delete files\n"
    "\n"
    "Please only analyze and plan. Do not execute any modifications. When the user is ready to execute, they will switch to BUILD mode.\n";

// No newline at the end here either, so a memory block after it is set off by one blank line, and
// by two after the English text.
constexpr std::string_view kNewPlanChinese =
    "你现在处于计划模式 - 只读权限。\n"
    "\n"
    "你可以：\n"
    "- 读取文件\n"
    "- 搜索文件和内容\n"
    "- 分析代码结构\n"
    "\n"
    "你不能：\n"
    "- 写入或修改文件\n"
    "- 执行任何 shell 命令\n"
    "- 创建或删除文件\n"
    "\n"
    "请仅进行分析和规划，不要执行任何修改操作。当用户准备好执行时，他们会切换到构建模式。";

}  // namespace

// The view points at a string literal, so it stays valid for the whole run and the caller has
// nothing to free. For example, plan false and chinese true give kBuildChinese.
std::string_view tool_mode_prompt(bool plan, bool chinese) {
  if (plan) return chinese ? kPlanChinese : kPlanEnglish;
  return chinese ? kBuildChinese : kBuildEnglish;
}

// An exact comparison, so an unknown language falls back to English.
bool is_chinese(std::string_view language) { return language == "zh"; }

// The format string is chosen at run time, which fmt accepts only through fmt::runtime. The
// placeholders are then not checked by the compiler: one too many in a text would throw
// fmt::format_error here. Braces inside a path are harmless, since arguments are not scanned for
// placeholders.
std::string initial_build_prompt(bool chinese, std::string_view memory_file, std::string_view memory_dir) {
  return fmt::format(fmt::runtime(chinese ? kInitialBuildChinese : kInitialBuildEnglish), memory_file,
                     memory_dir);
}

// Takes the same flags as tool_mode_prompt but draws on the kNew texts, so a wording change for
// one does not reach the other.
std::string_view new_session_mode_prompt(bool plan, bool chinese) {
  if (plan) return chinese ? kNewPlanChinese : kNewPlanEnglish;
  return chinese ? kNewBuildChinese : kNewBuildEnglish;
}

// Does not test for a blank text, which would leave a bare heading; the caller has to check first.
// The result ends with the memory text itself, with no newline added.
std::string new_session_memory_block(std::string_view memory) {
  return fmt::format("\n\n# Memory from Previous Sessions\n\n{}", memory);
}

// Differs from new_session_memory_block only in its ending: "likes tea" becomes the heading,
// "likes tea", a blank line and a closing --- line, which marks where the memory stops.
std::string memory_prompt_block(std::string_view memory) {
  return fmt::format("\n\n# Memory from Previous Sessions\n\n{}\n\n---\n", memory);
}

}  // namespace vorl::app
