/*
 * Turns script text into a list of Step values, or into the reason why a line is wrong. LoadScript
 * reads a bounded amount from the file, ParseScript cuts it into numbered lines, and ParseStepLine
 * picks the parser for a line by its keyword. Steps that address a control share ParseControlStep,
 * driven by a table; answer, file, cancel and menu have a parser each. A failure travels up as
 * false with a text in error, and ParseScript puts the line number in front.
 */
#include "host/Script.h"

#include "platform/text/Utf8.h"
#include "platform/ui/Prompt.h"

#include <array>
#include <charconv>
#include <fstream>

namespace movara::host {
namespace {

// Selects the branch of ParseControlStep, and so what may stand after the control id.
enum class Operand {
  None,   // click ID, leave ID, dump ID
  Text,   // text ID TEXT, type ID TEXT: anything, even nothing
  Code,   // pick ID CODE: something
  Codes,  // tick ID CODE,CODE...: a list, possibly empty
  Row,    // row ID N
};

struct ControlStep {
  std::string_view keyword;
  StepKind kind;
  Operand operand;
};

constexpr std::array<ControlStep, 8> kControlSteps = {{
    {"pick", StepKind::Pick, Operand::Code},
    {"tick", StepKind::Tick, Operand::Codes},
    {"text", StepKind::Text, Operand::Text},
    {"click", StepKind::Click, Operand::None},
    {"type", StepKind::Type, Operand::Text},
    {"leave", StepKind::Leave, Operand::None},
    {"row", StepKind::Row, Operand::Row},
    {"dump", StepKind::Dump, Operand::None},
}};

// The digit test comes first because from_chars would take a minus sign. A number too large for
// int, such as 99999999999, passes that test and is refused by the status.
bool ParseNumber(std::string_view text, int& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  return status == std::errc() && end == text.data() + text.size();
}

// `rest` is what follows the keyword: " ID" and, for steps with an
// operand, " OPERAND".
bool ParseControlStep(const ControlStep& form, std::string_view rest, Step& step, std::string& error) {
  const std::string keyword(form.keyword);
  if (rest.empty() || rest.front() != ' ') {
    error = keyword + " needs a control id";
    return false;
  }
  rest.remove_prefix(1);
  const size_t idEnd = rest.find(' ');
  const std::string_view id = rest.substr(0, idEnd);
  if (!ParseNumber(id, step.control)) {
    error = keyword + ": \"" + std::string(id) + "\" is no control id (a decimal number)";
    return false;
  }
  // A blank after the id counts as an operand even with nothing behind it: "click 5 " is refused,
  // while "text 5" and "text 5 " both give an empty text.
  const bool hasOperand = idEnd != std::string_view::npos;
  const std::string_view operand = hasOperand ? rest.substr(idEnd + 1) : std::string_view();

  switch (form.operand) {
    case Operand::None:
      if (hasOperand) {
        error = keyword + " takes nothing after the control id";
        return false;
      }
      return true;
    case Operand::Text:
      step.text = std::string(operand);
      return true;
    case Operand::Code:
      if (operand.empty()) {
        error = "pick needs the code of an entry after the control id";
        return false;
      }
      step.text = std::string(operand);
      return true;
    case Operand::Codes:
      // For "A,B" the codes start at 0 and 2, and the missing second comma ends the loop. For "A,"
      // start becomes 2, equal to the size; the <= allows one more round, which finds the empty
      // code and refuses the line.
      for (size_t start = 0; !operand.empty() && start <= operand.size();) {
        const size_t comma = operand.find(',', start);
        const std::string_view code = operand.substr(start, comma - start);
        if (code.empty()) {
          error = "tick: an empty code in \"" + std::string(operand) + "\"";
          return false;
        }
        step.codes.emplace_back(code);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      return true;
    case Operand::Row:
      if (!ParseNumber(operand, step.row)) {
        error = "row needs a line number (0 or more) after the control id";
        return false;
      }
      return true;
  }
  return false;
}

bool ParseAnswer(std::string_view rest, Step& step, std::string& error) {
  // rest still has its leading blank, and exactly one is accepted: two blanks before yes do not
  // match.
  if (rest == " yes") step.answer = ui::kIdYes;
  else if (rest == " no") step.answer = ui::kIdNo;
  else if (rest == " ok") step.answer = ui::kIdOk;
  else {
    error = "answer is followed by yes, no or ok";
    return false;
  }
  return true;
}

bool ParseCancel(std::string_view rest, Step& step, std::string& error) {
  if (rest.empty() || rest.front() != ' ' || !ParseNumber(rest.substr(1), step.row)) {
    error = "cancel is followed by the rows done (0 or more) when the next progress window is cancelled";
    return false;
  }
  return true;
}

bool ParseMenu(std::string_view rest, Step& step, std::string& error) {
  if (rest.size() < 2 || rest.front() != ' ') {
    error = "menu is followed by the text of a menu entry";
    return false;
  }
  step.text = std::string(rest.substr(1));
  return true;
}

bool ParseFile(std::string_view rest, Step& step, std::string& error) {
  if (rest.size() < 2 || rest.front() != ' ') {
    error = "file is followed by a path or by cancel";
    return false;
  }
  rest.remove_prefix(1);
  // The word cancel leaves text empty, which stands for a cancelled file prompt; a file of that
  // very name has to be written as ./cancel.
  if (rest != "cancel") step.text = std::string(rest);
  return true;
}

}  // namespace

std::string_view AnswerWord(int answer) {
  switch (answer) {
    case ui::kIdYes: return "yes";
    case ui::kIdNo: return "no";
    default: return "ok";
  }
}

bool ParseStepLine(std::string_view line, std::optional<Step>& step, std::string& error) {
  step.reset();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The blank test comes first, so front() is not called on an empty line. Comments leave here
  // before the UTF-8 test and may hold any bytes; a # with blanks before it starts no comment and
  // is refused below.
  if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#') return true;
  if (!IsUtf8(line)) {
    error = "the line is not valid UTF-8";
    return false;
  }
  if (line.front() == ' ') {
    error = "a step begins at the start of its line";
    return false;
  }
  const size_t keywordEnd = line.find(' ');
  const std::string_view keyword = line.substr(0, keywordEnd);
  // rest keeps the blank after the keyword, which the parsers check for; it is empty when the
  // keyword ends the line.
  const std::string_view rest = keywordEnd == std::string_view::npos ? std::string_view() : line.substr(keywordEnd);

  Step parsed;
  bool ok = false;
  if (keyword == "answer") {
    parsed.kind = StepKind::Answer;
    ok = ParseAnswer(rest, parsed, error);
  } else if (keyword == "file") {
    parsed.kind = StepKind::File;
    ok = ParseFile(rest, parsed, error);
  } else if (keyword == "cancel") {
    parsed.kind = StepKind::Cancel;
    ok = ParseCancel(rest, parsed, error);
  } else if (keyword == "menu") {
    parsed.kind = StepKind::Menu;
    ok = ParseMenu(rest, parsed, error);
  } else {
    const ControlStep* form = nullptr;
    for (const ControlStep& known : kControlSteps)
      if (known.keyword == keyword) form = &known;
    if (form == nullptr) {
      error = "unknown step \"" + std::string(keyword) + "\"";
      return false;
    }
    parsed.kind = form->kind;
    ok = ParseControlStep(*form, rest, parsed, error);
  }
  // step is filled at the very end, so a failed line leaves it empty whatever parsed already
  // holds.
  if (ok) step = std::move(parsed);
  return ok;
}

bool ParseScript(std::string_view text, std::vector<Step>& steps, std::string& error) {
  steps.clear();
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    ++number;
    std::optional<Step> step;
    std::string reason;
    if (!ParseStepLine(line, step, reason)) {
      error = "line " + std::to_string(number) + ": " + reason;
      return false;
    }
    if (step) {
      step->line = number;
      steps.push_back(std::move(*step));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

bool LoadScript(const std::filesystem::path& path, std::vector<Step>& steps, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open the script " + path.string();
    return false;
  }
  // One byte past the bound tells a script that is too long, whatever it
  // streams from (a pipe or a device has no size to ask for).
  std::string text(kMaxScriptBytes + 1, '\0');
  // Reaching the end of a shorter script sets eofbit and failbit, so badbit alone is taken as a
  // failed read; gcount then tells how much of the buffer is real.
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) {
    error = "cannot read the script " + path.string();
    return false;
  }
  text.resize(static_cast<size_t>(file.gcount()));
  // A script of exactly 1048576 bytes passes; one more byte fills the buffer and is refused.
  if (text.size() > kMaxScriptBytes) {
    error = "the script " + path.string() + " is longer than " + std::to_string(kMaxScriptBytes >> 20) + " MiB";
    return false;
  }
  return ParseScript(text, steps, error);
}

}  // namespace movara::host
