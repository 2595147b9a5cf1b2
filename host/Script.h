#pragma once
// Operator scripts of movara-run: one step per line (see host/README.md).
//
//   pick ID CODE      tick ID CODE,CODE...   text ID TEXT   click ID
//   type ID TEXT      leave ID               row ID N       dump ID
//   answer yes|no|ok  file PATH|cancel     cancel N
//   menu TEXT         (opens the menu entry of that text)
//
// TEXT is the rest of the line after the single blank that follows ID,
// exactly as it stands (blanks, quotes, or nothing). Empty lines and lines
// starting with "#" hold no step; a carriage return ending a line is
// dropped. Scripts are UTF-8.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movara::host {

enum class StepKind { Pick, Tick, Text, Click, Type, Leave, Row, Answer, File, Cancel, Dump, Menu };

struct Step {
  StepKind kind = StepKind::Click;
  int line = 0;                    // 1-based line of the script
  int control = 0;                 // every step but answer and file
  std::string text;                // pick: the code; text, type: the text; file: the path, empty for cancel;
                                   // menu: the entry's text
  std::vector<std::string> codes;  // tick
  int row = 0;                     // row; cancel: the rows done when the progress window is cancelled
  int answer = 0;                  // answer: kIdYes, kIdNo or kIdOk
  // Steps queued for the prompts to come rather than carried out at once.
  bool IsAnswer() const { return kind == StepKind::Answer || kind == StepKind::File || kind == StepKind::Cancel; }
};

// The word of a script's answer step: "yes", "no" or "ok".
std::string_view AnswerWord(int answer);

// One line: true with a step, or with none for an empty or comment line;
// false with the reason for a line that does not parse.
bool ParseStepLine(std::string_view line, std::optional<Step>& step, std::string& error);

// Far above any real script (a few hundred lines); a longer one is refused
// before it is parsed, so a script never costs more memory than this.
inline constexpr size_t kMaxScriptBytes = 1 << 20;

// A whole script; false with "line N: reason" for the first bad line.
bool ParseScript(std::string_view text, std::vector<Step>& steps, std::string& error);
// The script in the file at `path`; false with the reason when it cannot
// be read (a folder, a failed read) or is longer than kMaxScriptBytes.
bool LoadScript(const std::filesystem::path& path, std::vector<Step>& steps, std::string& error);

}  // namespace movara::host
