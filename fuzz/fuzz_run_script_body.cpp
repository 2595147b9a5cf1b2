/*
 * Checks the script parser against itself. The whole text is parsed once, then again line by line,
 * and both must agree on the steps, their line numbers or the refusal. Accepted steps are then
 * checked one by one, written out as a new script and parsed again, which must give the same
 * steps. A failed requirement prints its reason and aborts.
 */
#include "fuzz/fuzz_run_script_body.h"

#include "host/Script.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Prompt.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using movara::host::Step;
using movara::host::StepKind;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "operator script fuzz: %s\n", what);
  std::abort();
}

// Leaves the line number out, because a rewritten script numbers its steps anew; callers compare
// lines themselves.
bool SameStep(const Step& a, const Step& b) {
  return a.kind == b.kind && a.control == b.control && a.text == b.text && a.codes == b.codes && a.row == b.row &&
         a.answer == b.answer;
}

// What a step may hold, whatever line it came from.
void CheckStep(const Step& step) {
  Require(movara::IsUtf8(step.text) && step.text.find('\n') == std::string::npos, "a text that no line holds");
  Require(step.control >= 0 && step.row >= 0, "a negative number");
  for (const std::string& code : step.codes) {
    Require(!code.empty() && code.find(',') == std::string::npos && movara::IsUtf8(code), "a bad code");
  }
  Require(step.kind == StepKind::Tick || step.codes.empty(), "codes on a step other than tick");
  const bool answer = step.kind == StepKind::Answer;
  // Zero stands for no answer, so the field is nonzero on answer steps and zero on the others.
  Require(answer == (step.answer != 0), "an answer on the wrong step");
  Require(!answer || step.answer == movara::ui::kIdYes || step.answer == movara::ui::kIdNo ||
              step.answer == movara::ui::kIdOk,
          "an answer no button gives");
  Require(step.kind != StepKind::Pick || !step.text.empty(), "a pick without its code");
  Require(step.kind != StepKind::Menu || !step.text.empty(), "a menu step without its entry");
}

// The step as a script line of its own. The line ends with CR LF, so a
// text that itself ends with a carriage return keeps it.
std::string Written(const Step& step) {
  const std::string id = std::to_string(step.control);
  std::string line;
  switch (step.kind) {
    case StepKind::Pick: line = "pick " + id + " " + step.text; break;
    case StepKind::Tick:
      line = "tick " + id;
      // A space precedes the first code and commas the rest: codes A and B on control 5 give "tick
      // 5 A,B", no codes give "tick 5".
      for (size_t i = 0; i < step.codes.size(); ++i) line += (i == 0 ? " " : ",") + step.codes[i];
      break;
    case StepKind::Text: line = "text " + id + " " + step.text; break;
    case StepKind::Type: line = "type " + id + " " + step.text; break;
    case StepKind::Click: line = "click " + id; break;
    case StepKind::Leave: line = "leave " + id; break;
    case StepKind::Dump: line = "dump " + id; break;
    case StepKind::Row: line = "row " + id + " " + std::to_string(step.row); break;
    case StepKind::Answer: line = "answer " + std::string(movara::host::AnswerWord(step.answer)); break;
    // A file step with an empty text is written as the word cancel, so that the line still has an
    // argument.
    case StepKind::File: line = "file " + (step.text.empty() ? std::string("cancel") : step.text); break;
    case StepKind::Cancel: line = "cancel " + std::to_string(step.row); break;
    case StepKind::Menu: line = "menu " + step.text; break;
  }
  return line + "\r\n";
}

}  // namespace

void FuzzRunScriptOnce(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Step> steps;
  std::string error;
  const bool parsed = movara::host::ParseScript(text, steps, error);

  // The same script line by line: the first line that fails on its own is
  // the one the whole script is refused for.
  std::vector<Step> expected;
  std::string firstError;
  int number = 0;
  // Stops at the first bad line, since the whole script's refusal names just that one. Empty input
  // has no lines, and a final line feed does not start another.
  for (size_t start = 0; start < text.size() && firstError.empty();) {
    const size_t end = text.find('\n', start);
    // Without a further line feed the length is npos, which takes the rest of the text. "a\nbc"
    // gives "a" and then "bc"; a carriage return before the line feed stays in the line.
    const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    ++number;
    std::optional<Step> step;
    std::string reason;
    if (!movara::host::ParseStepLine(line, step, reason)) {
      Require(!reason.empty() && !step, "a refused line without its reason, or with a step");
      firstError = "line " + std::to_string(number) + ": " + reason;
    } else if (step) {
      step->line = number;
      expected.push_back(std::move(*step));
    }
    start = end == std::string_view::npos ? text.size() : end + 1;
  }
  if (!parsed) {
    // If every line parses on its own, firstError is empty, and a refusal that gives a reason
    // aborts here.
    Require(error == firstError, "the refusal does not name the first bad line");
    return;
  }
  Require(firstError.empty(), "a script with a bad line was accepted");
  Require(steps.size() == expected.size(), "steps lost or invented");
  size_t heldBytes = 0;
  std::string rewritten;
  for (size_t i = 0; i < steps.size(); ++i) {
    CheckStep(steps[i]);
    Require(SameStep(steps[i], expected[i]) && steps[i].line == expected[i].line,
            "the script and its lines disagree");
    Require(i == 0 || steps[i].line > steps[i - 1].line, "steps out of line order");
    heldBytes += steps[i].text.size();
    for (const std::string& code : steps[i].codes) heldBytes += code.size();
    rewritten += Written(steps[i]);
  }
  // Texts and codes are taken from the script, so together they cannot outgrow it; a parser that
  // repeated or invented bytes could exceed this bound.
  Require(heldBytes <= size, "the steps hold more than the script");

  // Written back, the steps read the same, one to a line.
  std::vector<Step> again;
  Require(movara::host::ParseScript(rewritten, again, error), "a written step does not parse");
  Require(again.size() == steps.size(), "written steps read back to another count");
  for (size_t i = 0; i < steps.size(); ++i) {
    Require(SameStep(again[i], steps[i]) && again[i].line == static_cast<int>(i) + 1,
            "a written step reads back differently");
  }
}
