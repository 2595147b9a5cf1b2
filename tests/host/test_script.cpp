// Operator scripts: every step form, the text rule (the rest of the line
// after the single blank that follows the id, exactly as it stands), and
// lines that do not parse.

#include "host/Script.h"
#include "platform/ui/Prompt.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using movara::host::kMaxScriptBytes;
using movara::host::LoadScript;
using movara::host::ParseScript;
using movara::host::ParseStepLine;
using movara::host::Step;
using movara::host::StepKind;

Step Parsed(const std::string& line) {
  std::optional<Step> step;
  std::string error;
  EXPECT_TRUE(ParseStepLine(line, step, error)) << line << ": " << error;
  EXPECT_TRUE(step.has_value()) << line;
  return step.value_or(Step{});
}

TEST(ScriptLine, ParsesEveryStepForm) {
  struct Case {
    const char* line;
    StepKind kind;
    int control;
    std::string text;
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {"pick 9011 GSYH", StepKind::Pick, 9011, "GSYH", {}},
      {"tick 9019 GSYH,JSYH", StepKind::Tick, 9019, "", {"GSYH", "JSYH"}},
      {"tick 9019 GSYH", StepKind::Tick, 9019, "", {"GSYH"}},
      {"tick 9019", StepKind::Tick, 9019, "", {}},
      {"tick 9019 ", StepKind::Tick, 9019, "", {}},
      {"text 9024 out/GSYH 2024.txt", StepKind::Text, 9024, "out/GSYH 2024.txt", {}},
      {"text 9024  two leading blanks and \"quotes\" ", StepKind::Text, 9024, " two leading blanks and \"quotes\" ", {}},
      {"text 9024 ", StepKind::Text, 9024, "", {}},
      {"text 9024", StepKind::Text, 9024, "", {}},
      {"text 9002 0101,0201", StepKind::Text, 9002, "0101,0201", {}},
      {"type 9022 010100000001", StepKind::Type, 9022, "010100000001", {}},
      {"type 9022 中文 名", StepKind::Type, 9022, "中文 名", {}},
      {"click 2", StepKind::Click, 2, "", {}},
      {"leave 9022", StepKind::Leave, 9022, "", {}},
      {"dump 9000", StepKind::Dump, 9000, "", {}},
      {"click 9018\r", StepKind::Click, 9018, "", {}},
      {"menu 迁移进度", StepKind::Menu, 0, "迁移进度", {}},
      {"menu Movara 2", StepKind::Menu, 0, "Movara 2", {}},
  };
  for (const Case& c : cases) {
    const Step step = Parsed(c.line);
    EXPECT_EQ(step.kind, c.kind) << c.line;
    EXPECT_EQ(step.control, c.control) << c.line;
    EXPECT_EQ(step.text, c.text) << c.line;
    EXPECT_EQ(step.codes, c.codes) << c.line;
  }
  EXPECT_EQ(Parsed("row 9000 12").row, 12);
  EXPECT_EQ(Parsed("row 9000 0").row, 0);
}

TEST(ScriptLine, ParsesAnswers) {
  EXPECT_EQ(Parsed("answer yes").answer, movara::ui::kIdYes);
  EXPECT_EQ(Parsed("answer no").answer, movara::ui::kIdNo);
  EXPECT_EQ(Parsed("answer ok").answer, movara::ui::kIdOk);
  const Step file = Parsed("file /tmp/bank files/GSYH.txt");
  EXPECT_EQ(file.kind, StepKind::File);
  EXPECT_EQ(file.text, "/tmp/bank files/GSYH.txt");
  EXPECT_EQ(Parsed("file cancel").text, "") << "an empty path answers Cancel";
  EXPECT_TRUE(Parsed("file cancel").IsAnswer());
  const Step cancel = Parsed("cancel 150");
  EXPECT_EQ(cancel.kind, StepKind::Cancel);
  EXPECT_EQ(cancel.row, 150);
  EXPECT_TRUE(cancel.IsAnswer()) << "queued for the progress window to come";
  EXPECT_EQ(Parsed("cancel 0").row, 0);
  EXPECT_FALSE(Parsed("click 1").IsAnswer());
}

TEST(ScriptLine, EmptyAndCommentLinesHoldNoStep) {
  for (const char* line : {"", "   ", "\r", "# a comment", "#dump 9000"}) {
    std::optional<Step> step;
    std::string error;
    EXPECT_TRUE(ParseStepLine(line, step, error)) << line;
    EXPECT_FALSE(step.has_value()) << line;
  }
}

TEST(ScriptLine, RefusesLinesThatDoNotParse) {
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"press 9018", "unknown step \"press\""},
      {"Click 9018", "unknown step \"Click\""},
      {" click 9018", "begins at the start"},
      {"click", "needs a control id"},
      {"click  9018", "is no control id"},
      {"click x9018", "is no control id"},
      {"click -1", "is no control id"},
      {"click 99999999999", "is no control id"},
      {"click 9018 now", "takes nothing after the control id"},
      {"dump 9000 ", "takes nothing after the control id"},
      {"pick 9011", "needs the code"},
      {"pick 9011 ", "needs the code"},
      {"tick 9019 GSYH,,JSYH", "an empty code"},
      {"tick 9019 GSYH,", "an empty code"},
      {"row 9000", "needs a line number"},
      {"row 9000 -1", "needs a line number"},
      {"row 9000 first", "needs a line number"},
      {"answer", "yes, no or ok"},
      {"answer Yes", "yes, no or ok"},
      {"answer yes please", "yes, no or ok"},
      {"file", "a path or by cancel"},
      {"file ", "a path or by cancel"},
      {"cancel", "followed by the rows done"},
      {"cancel -1", "followed by the rows done"},
      {"cancel 5 rows", "followed by the rows done"},
      {"menu", "followed by the text of a menu entry"},
      {"menu ", "followed by the text of a menu entry"},
      {"text 9024 \xB9\xA4", "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    std::optional<Step> step;
    std::string error;
    EXPECT_FALSE(ParseStepLine(c.line, step, error)) << c.line;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " -> " << error;
  }
}

TEST(Script, NumbersStepsByTheirLineAndNamesTheFirstBadLine) {
  std::vector<Step> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("answer ok\r\n\n# open the branch mode\nclick 9013\ntext 9002 0101", steps, error)) << error;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].line, 1);
  EXPECT_EQ(steps[1].line, 4);
  EXPECT_EQ(steps[2].line, 5);
  EXPECT_EQ(steps[2].text, "0101");

  EXPECT_FALSE(ParseScript("click 9013\n\nclik 9018\nnonsense\n", steps, error));
  EXPECT_EQ(error, "line 3: unknown step \"clik\"");
}

// A script file is read whole, but never more than kMaxScriptBytes of it:
// a longer file, a device that never ends and a folder are refused with
// their reason instead of filling memory or running as an empty script.
TEST(Script, LoadsAFileUpToTheBoundAndRefusesWhatCannotBeAScript) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("movara-script-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Comment lines and one step at the end, so the whole file must be read.
  const auto write = [&](const char* name, size_t bytes) {
    const std::string step = "click 9018\n";
    std::string text(bytes - step.size(), '#');
    for (size_t pos = 79; pos < text.size(); pos += 80) text[pos] = '\n';
    text.back() = '\n';
    std::ofstream(dir / name, std::ios::binary) << text << step;
    return dir / name;
  };
  std::vector<Step> steps;
  std::string error;
  ASSERT_TRUE(LoadScript(write("at-bound.run", kMaxScriptBytes), steps, error)) << error;
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].control, 9018);

  const struct {
    fs::path path;
    std::string reason;
  } refused[] = {
      {write("past-bound.run", kMaxScriptBytes + 1), "is longer than 1 MiB"},
      {"/dev/zero", "the script /dev/zero is longer than 1 MiB"},
      {dir, "cannot read the script " + dir.string()},
      {dir / "missing.run", "cannot open the script"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(LoadScript(c.path, steps, error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << " -> " << error;
  }
  fs::remove_all(dir);
}

}  // namespace
