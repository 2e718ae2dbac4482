// The prompt, password and full-screen rules, one table each.
#include "app/terminal/prompt_heuristics.hpp"

#include <gtest/gtest.h>

namespace vorl::app::terminal {
namespace {

// Checks the four text rules against literal inputs, with no terminal or process involved.
// Detection rows serve both yes-or-no detectors, and Cleaning rows pair an output and a command
// with the exact text that must remain. The refusal check uses direct expectations and two lists
// instead of a table. The loops use EXPECT macros, so a failing row is reported by its label or
// input and the later rows still run.
struct Detection {
  const char* what;
  std::string output;
  bool expected;
};

TEST(PromptHeuristics, DetectPrompt) {
  // Several rows reach just one of the two stages. "  $   " and the row with a final line feed
  // match only through the trimmed last line. "abc> " and "wait... " match only through the whole
  // text, which still has the trailing space. The two "<html>" rows differ by the ":\" in an
  // earlier line, which together with the final ">" makes the text count as a prompt.
  const Detection cases[] = {
      {"empty text", "", false},
      {"drive prompt", "dir\r\n C:\\Users\\me>", true},
      {"drive prompt in colour", "\x1b[32mC:\\Users\\me>\x1b[0m", true},
      {"lower-case line ending in >", "<html>", false},
      {"the same with a drive path elsewhere", "see C:\\x\n<html>", true},
      {"=> anywhere", "const f = () => 1;\nmore text", true},
      {"a final line feed ends the last line", "output\nuser@host:~$\n", true},
      {"shell prompt", "user@host:~$", true},
      {"root prompt", "root@host:/#", true},
      {"plain output", "hello\nworld\n", false},
      {"SQL continuation", "->", true},
      {"SQL quote continuation", "\">", true},
      {"longer line starting like a continuation", "->x", false},
      {"PowerShell", "PS C:\\>", true},
      {"PS inside text", "see PS here\nok", true},
      {"mysql", "mysql>", true},
      {"mysql with space", "mysql >x", true},
      {"sftp", "sftp> ", true},
      {"bare >", ">", true},
      {"psql", "db=#", true},
      {"python", ">>>", true},
      {">>> anywhere", "a >>> b\nc", true},
      {"python continuation", "...", true},
      {"two dots", "..", false},
      {"ends in $ and space", "x\n$ ", true},
      {"ends in > and space", "abc> ", true},
      {"ends in ... and space", "wait... ", true},
      {"trailing white space trimmed", "  $   ", true},
      {"a line ending in a colon", "Continue? [y/N]:", false},
  };
  for (const Detection& c : cases) EXPECT_EQ(detect_prompt(c.output), c.expected) << c.what;
}

TEST(PromptHeuristics, DetectPasswordPrompt) {
  // The markers decide, not the word itself: "database password" matches within a sentence, while
  // "passwords are stored hashed" contains no marker.
  const Detection cases[] = {
      {"colour and capitals", "\x1b[1mENTER PASSWORD FOR bob:\x1b[0m ", true},
      {"sudo", "[sudo] password for bob: ", true},
      {"a sentence", "please set the database password later", true},
      {"pass phrase", "Enter passphrase: ", true},
      {"mysql", "mysql password", true},
      {"anywhere, not only the last line", "Password:\nlater output", true},
      {"plain output", "passwords are stored hashed", false},
      {"empty", "", false},
  };
  for (const Detection& c : cases) EXPECT_EQ(detect_password_prompt(c.output), c.expected) << c.what;
}

TEST(PromptHeuristics, CheckInteractiveCommand) {
  // The quoted name keeps the capital of the input, although the match is made on the lowered
  // word.
  const std::string refusal_for_vim =
      "Cannot execute interactive command 'Vim' in agent mode.\n"
      "Interactive commands like vi, nano, emacs, htop require a full terminal.\n"
      "Please edit the file locally and upload, or use a non-interactive alternative.";
  EXPECT_EQ(check_interactive_command("   Vim notes.txt"), refusal_for_vim);
  // White space on both sides is trimmed before the name is quoted, so it reads 'VIM' without
  // spaces.
  EXPECT_EQ(check_interactive_command(" VIM "),
            std::optional<std::string>(
                "Cannot execute interactive command 'VIM' in agent mode.\n"
                "Interactive commands like vi, nano, emacs, htop require a full terminal.\n"
                "Please edit the file locally and upload, or use a non-interactive alternative."));
  // The tab in "nano\tf" shows that white space other than a blank also ends the first word.
  for (const char* refused : {"vi", "top -b", "nano\tf", "weechat", "tmux attach"}) {
    EXPECT_TRUE(check_interactive_command(refused)) << refused;
  }
  // Only the first word counts, and in full: a path or a suffix makes it differ from "vim", and a
  // name after a pipe or as an argument is not looked at. An empty command has an empty first
  // word, which equals no entry.
  for (const char* allowed : {"vimdiff a b", "/usr/bin/vim f", "vim.exe f", "git log | less", "",
                              "ls", "echo vim"}) {
    EXPECT_EQ(check_interactive_command(allowed), std::nullopt) << allowed;
  }
}

struct Cleaning {
  const char* what;
  std::string output;
  std::string command;
  std::string expected;
};

TEST(PromptHeuristics, CleanCommandOutput) {
  // In the first row the echo and the drive prompt go, leaving "r1", "r2" and an empty piece,
  // hence the final feed in "r1\nr2\n". The Unix prompt row keeps its trailing space because lines
  // are trimmed only for the tests and copied unchanged. In the row with trailing blank lines, " "
  // and the two empty pieces around the last feed are dropped until "out" is last. Empty output
  // splits into one empty piece, which is dropped as blank.
  const Cleaning cases[] = {
      {"echo, two lines, an empty line and the drive prompt", "dir\r\nr1\r\nr2\r\n\r\nC:\\x>",
       "dir", "r1\nr2\n"},
      {"only the echoed command", "dir", "dir", ""},
      {"echo with arguments", "echo hi there\r\nhi there\r\n$ ", "echo hi", "hi there"},
      {"a Unix prompt line stays", "ls\nfile\nuser@host:~$ ", "ls", "file\nuser@host:~$ "},
      {"a two-byte prompt goes", "ls\nfile\n~$", "ls", "file"},
      {"bare PS goes", "x\nPS", "y", "x"},
      {"python prompt goes", "1+1\r\n2\r\n>>> ", "1+1", "2"},
      {"tabs and carriage returns are dropped", "t\na\tb\r\n$", "t", "ab"},
      {"trailing blank lines go", "c\nout\n \n\n", "c", "out"},
      {"an echo that only starts with the command stays", "lsx\nout", "ls", "lsx\nout"},
      {"colour codes go first", "\x1b[1mls\x1b[0m\nf\n\x1b[32m$\x1b[0m", "ls", "f"},
      {"empty output", "", "ls", ""},
  };
  for (const Cleaning& c : cases) {
    // The comparison is exact, so a stray line feed or space left in the result fails the row.
    EXPECT_EQ(clean_command_output(c.output, c.command), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vorl::app::terminal
