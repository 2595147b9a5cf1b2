// The transcript: one line per prompt and dump in the keys and order the
// script format documents.

#include "host/Transcript.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using movara::Utf8ToGbk;
using movara::host::TranscriptWriter;

// `out` is declared first because the writer is built on it. GoogleTest makes a new fixture for
// each test, so each transcript starts empty.
class Transcript : public testing::Test {
 protected:
  std::ostringstream out;
  TranscriptWriter writer{out};
};

TEST_F(Transcript, MessageBoxesCarryTextCaptionStyleAndAnswer) {
  // 0x134 is Yes/No (0x04), the warning icon (0x30) and the second button as default (0x100),
  // which gives 308. The style is written whole and in decimal, not split into its parts. The
  // quotes inside the text must come out escaped.
  writer.Message({Utf8ToGbk("确认\"删除\"?"), Utf8ToGbk("Movara"), 0x134}, movara::ui::kIdYes);
  writer.Message({Utf8ToGbk("失败"), "Movara", 0x10}, movara::ui::kIdOk);
  // Plain ASCII has the same bytes in GBK and UTF-8, so this text needs no conversion on the way
  // in.
  writer.Message({"x", "Movara", 0x44}, movara::ui::kIdNo);
  EXPECT_EQ(out.str(),
            "{\"event\":\"message\",\"text\":\"确认\\\"删除\\\"?\",\"caption\":\"Movara\",\"style\":308,\"answer\":\"yes\"}\n"
            "{\"event\":\"message\",\"text\":\"失败\",\"caption\":\"Movara\",\"style\":16,\"answer\":\"ok\"}\n"
            "{\"event\":\"message\",\"text\":\"x\",\"caption\":\"Movara\",\"style\":68,\"answer\":\"no\"}\n");
}

TEST_F(Transcript, BalloonsAndFileDialogs) {
  // Prompts arrive in GBK, as the dialogs hold them, and the expected line is UTF-8, so the writer
  // has to convert both strings.
  writer.Balloon({9024, Utf8ToGbk("尚未输入文件名"), Utf8ToGbk("请输入文件名")});
  movara::ui::FilePrompt file;
  file.filter = "DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||";
  file.defaultExtension = "DAT";
  // The chosen path goes in as UTF-8, unlike the prompt texts, and must come out unchanged.
  writer.File(file, std::string("/tmp/回复.DAT"));
  // No path stands for a dialog that was cancelled. It is written as a bare null, so it cannot be
  // mistaken for a file named "null" or for an empty path.
  writer.File(file, std::nullopt);
  EXPECT_EQ(out.str(),
            "{\"event\":\"balloon\",\"control\":9024,\"title\":\"尚未输入文件名\",\"text\":\"请输入文件名\"}\n"
            "{\"event\":\"file\",\"filter\":\"DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||\",\"defext\":\"DAT\","
            "\"answer\":\"/tmp/回复.DAT\"}\n"
            "{\"event\":\"file\",\"filter\":\"DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||\",\"defext\":\"DAT\","
            "\"answer\":null}\n");
}

TEST_F(Transcript, ProgressWindowsOpenWithTheirTotalAndCloseWithTheRowsDone) {
  writer.ProgressOpened({"Movara", Utf8ToGbk("正在处理银行确认数据"), 2500});
  // The "cancelled" key appears only when the flag is true; a batch that ran to its end has no
  // such key, not one set to false.
  writer.ProgressClosed(2500, 2500, false);
  // The rows done come first and the total second; 120 of 2500 would show the two being swapped.
  writer.ProgressClosed(120, 2500, true);
  EXPECT_EQ(out.str(),
            "{\"event\":\"progress\",\"caption\":\"Movara\",\"text\":\"正在处理银行确认数据\",\"total\":2500}\n"
            "{\"event\":\"progress-closed\",\"done\":2500,\"total\":2500}\n"
            "{\"event\":\"progress-closed\",\"done\":120,\"total\":2500,\"cancelled\":true}\n");
}

TEST_F(Transcript, TheStatusBarSaysTheCandidatesAndABatchsOutcome) {
  writer.Status(300, std::nullopt);
  // The four counts are written, refused, not found and not written, in that order. They all
  // differ, so a swapped pair would show in the expected line.
  writer.Status(300, movara::ui::BatchOutcome{movara::ui::BatchOutcome::Kind::Export, 280, 12, 3, 5,
                                              Utf8ToGbk("导出/GSYH.DAT")});
  // Without a candidate count the key is left out altogether, so a reader can tell "not known"
  // from a count of 0.
  writer.Status(std::nullopt, movara::ui::BatchOutcome{movara::ui::BatchOutcome::Kind::Confirmation, 1, 0, 0, 2, "R"});
  EXPECT_EQ(out.str(),
            "{\"event\":\"status\",\"candidates\":300}\n"
            "{\"event\":\"status\",\"candidates\":300,\"batch\":\"export\",\"written\":280,\"refused\":12,"
            "\"not-found\":3,\"not-written\":5,\"path\":\"导出/GSYH.DAT\"}\n"
            "{\"event\":\"status\",\"batch\":\"confirmation\",\"written\":1,\"refused\":0,\"not-found\":0,"
            "\"not-written\":2,\"path\":\"R\"}\n");
}

TEST_F(Transcript, DumpsOfListsAndOfOtherControls) {
  // A control's state holds UTF-8 already, unlike the prompts above, so these strings are given
  // without conversion.
  movara::ui::ControlState list;
  list.isList = true;
  list.enabled = true;
  list.columns = {"客户号", "上日余额"};
  list.rows = {{"100000000001", "1234.50"}, {"100000000002", "0.00"}};
  // Zero-based: 1 is the second row, 100000000002.
  list.selectedRow = 1;
  writer.Dump(9000, list);

  movara::ui::ControlState combo;
  combo.enabled = false;
  combo.text = "中国工商银行";
  // Each entry is code, text, selected, ticked. One entry is selected but not ticked and the other
  // the reverse, which shows that the two flags are written independently.
  combo.entries = {{"GSYH", "中国工商银行", true, false}, {"JSYH", "中国建设银行", false, true}};
  writer.Dump(9011, combo);

  // An edit has no entries, yet its line still carries the key with an empty array, so that
  // controls which are not lists share one shape.
  movara::ui::ControlState edit;
  edit.enabled = true;
  edit.text = "a \"b\"";
  writer.Dump(9027, edit);

  EXPECT_EQ(out.str(),
            "{\"event\":\"list\",\"control\":9000,\"enabled\":true,\"columns\":[\"客户号\",\"上日余额\"],"
            "\"rows\":[[\"100000000001\",\"1234.50\"],[\"100000000002\",\"0.00\"]],\"selected\":1}\n"
            "{\"event\":\"control\",\"control\":9011,\"enabled\":false,\"text\":\"中国工商银行\",\"entries\":["
            "{\"code\":\"GSYH\",\"text\":\"中国工商银行\",\"selected\":true,\"ticked\":false},"
            "{\"code\":\"JSYH\",\"text\":\"中国建设银行\",\"selected\":false,\"ticked\":true}]}\n"
            "{\"event\":\"control\",\"control\":9027,\"enabled\":true,\"text\":\"a \\\"b\\\"\",\"entries\":[]}\n");
}

// Relies on the defaults of a fresh state: not enabled and no row selected. The selection is null
// and not 0, since 0 would name the first row.
TEST_F(Transcript, AnEmptyListHasEmptyArraysAndNoLineSelected) {
  movara::ui::ControlState list;
  list.isList = true;
  writer.Dump(9030, list);
  EXPECT_EQ(out.str(),
            "{\"event\":\"list\",\"control\":9030,\"enabled\":false,\"columns\":[],\"rows\":[],\"selected\":null}\n");
}

}  // namespace
