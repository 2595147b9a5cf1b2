// The panel as the operator meets it when the module's window opens: its
// refusals, its reference data, the mode switch and the frame around it.

#include "PanelFixture.h"

#include "module/Globals.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Scripting.h"
#include "tests/support/StoreAccess.h"

#include <QMdiSubWindow>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using movara::GbkToUtf8;
using movara::ui::ControlState;

// Reads one control through the scripting interface. If that fails the test is marked as failed
// but goes on with the state as it stands, since a function returning a value can't use ASSERT.
ControlState DumpOf(CMigrationDlg& panel, int id) {
  ControlState state;
  std::string error;
  EXPECT_TRUE(movara::ui::Dump(panel, id, state, error)) << error;
  return state;
}

std::vector<std::string> EntryTexts(const ControlState& state) {
  std::vector<std::string> texts;
  for (const auto& entry : state.entries) texts.push_back(entry.text);
  return texts;
}

// The prompter keeps the texts in GBK; they are converted here for comparison with the UTF-8
// literals of the tests.
std::vector<std::string> MessageTexts(const movara::ui::ScriptedPrompter& prompter) {
  std::vector<std::string> texts;
  for (const auto& message : prompter.Messages()) texts.push_back(GbkToUtf8(message.text));
  return texts;
}

// Four parameter rows must shrink to two entries. 'GSYH ' and 'GSYH' are one bank once trimmed,
// though their currencies differ, and QTYH is dropped for want of a known institution. The names
// shown come from tWBJGDM without their trailing blanks, not from the 'a' to 'd' of YHMC.
TEST(PanelSetup, OffersEachTransferBankOnceTrimmedAndOnlyWhenTheInstitutionIsKnown) {
  PanelFixture fixture("0101,0102",
                       "DELETE FROM tYZZZCS;"
                       "INSERT INTO tYZZZCS (YHDM, YHMC, BZ, XH) VALUES ('GSYH ', 'a', 'RMB', 1), ('JSYH', 'b', 'RMB', 2),"
                       " ('GSYH', 'c', 'USD', 3), ('QTYH', 'd', 'RMB', 4);"
                       "UPDATE tWBJGDM SET JGMC = '中国工商银行   ' WHERE JGDM = 'GSYH';");
  ASSERT_NE(fixture.OpenFrame(), nullptr);
  CMigrationDlg* panel = fixture.Panel();
  ASSERT_NE(panel, nullptr);
  // The first text is fetched only if the expectation fails, and then there is at least one
  // message.
  EXPECT_TRUE(fixture.prompter.Messages().empty()) << MessageTexts(fixture.prompter)[0];
  const ControlState oldBanks = DumpOf(*panel, panel::kOldBank);
  EXPECT_EQ(EntryTexts(oldBanks), (std::vector<std::string>{"GSYH - 中国工商银行", "JSYH - 中国建设银行"}));
  for (const auto& entry : oldBanks.entries) EXPECT_FALSE(entry.ticked);
  // Nothing is ticked at the start, so the text of the box is empty too.
  EXPECT_EQ(panel->m_comboOldBank.GetText(), "");
}

TEST(PanelSetup, OpensInSingleCustomerModeWithTheSixBanksAndTheFirstCurrency) {
  PanelFixture fixture;
  ASSERT_NE(fixture.OpenFrame(), nullptr);
  CMigrationDlg* panel = fixture.Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(fixture.prompter.Messages().empty());

  EXPECT_EQ(panel->m_comboBank.GetCount(), 6);
  // The code is the entry's string and the bank's name its note; the export requests go by the
  // code.
  EXPECT_EQ(panel->m_comboBank.GetString(kSelectedEntry), "GSYH");
  EXPECT_EQ(GbkToUtf8(panel->m_comboBank.GetNote(kSelectedEntry)), "中国工商银行");
  EXPECT_EQ(panel->m_comboBank.GetString(5), "ZSYH");
  EXPECT_EQ(panel->m_comboCurrency.GetCount(), 3);
  EXPECT_EQ(panel->m_comboCurrency.GetCurSel(), 0);
  EXPECT_EQ(panel->m_comboCurrency.GetString(kSelectedEntry), "RMB") << "the dictionary's first entry";
  EXPECT_GT(panel->m_comboRisk.GetCount(), 0);

  EXPECT_EQ(panel->m_nMode, 0);
  EXPECT_EQ(panel->m_strBranches, "0101,0102");
  // Mode 0 works on single accounts, so the branch tree and the query button are off while the
  // account controls are on. The mode tests below check that the other modes turn this round.
  EXPECT_FALSE(DumpOf(*panel, panel::kBranchTree).enabled);
  EXPECT_FALSE(DumpOf(*panel, panel::kQuery).enabled);
  for (int id : {panel::kDelete, panel::kAccountButton, panel::kAccountCombo})
    EXPECT_TRUE(DumpOf(*panel, id).enabled) << id;

  const ControlState list = DumpOf(*panel, panel::kCandidateList);
  // The same columns in the same order as the candidate record that the export pipeline test
  // builds by hand. The export finds its values by these names, so a renamed column has to change
  // in both places.
  EXPECT_EQ(list.columns,
            (std::vector<std::string>{"客户号", "客户姓名", "资金帐号", "银行帐号", "营业部", "上日余额", "处理结果"}));
  EXPECT_TRUE(list.rows.empty());
}

TEST(PanelSetup, TheBranchPickerOffersOnlyThePermittedBranches) {
  PanelFixture fixture("0101");
  ASSERT_NE(fixture.OpenFrame(), nullptr);
  CMigrationDlg* panel = fixture.Panel();
  ASSERT_NE(panel, nullptr);
  const ControlState tree = DumpOf(*panel, panel::kBranchTree);
  // Without this flag a tree with no entries at all would pass, since the loop only rules out the
  // branches that are not permitted.
  bool offers0101 = false;
  for (const auto& entry : tree.entries) {
    EXPECT_NE(entry.code, "0102");
    EXPECT_NE(entry.code, "0201");
    offers0101 = offers0101 || entry.code == "0101";
  }
  EXPECT_TRUE(offers0101);
}

TEST(PanelModes, EverySwitchEmptiesTheCandidatesAndSetsWhatIsEnabled) {
  PanelFixture fixture;
  ASSERT_NE(fixture.OpenFrame(), nullptr);
  CMigrationDlg* panel = fixture.Panel();
  ASSERT_NE(panel, nullptr);
  std::string error;

  ASSERT_TRUE(movara::ui::Click(*panel, panel::kModeTransfer, error)) << error;
  EXPECT_EQ(panel->m_nMode, 1);
  EXPECT_TRUE(DumpOf(*panel, panel::kBranchTree).enabled);
  EXPECT_TRUE(DumpOf(*panel, panel::kQuery).enabled);
  for (int id : {panel::kDelete, panel::kAccountButton, panel::kAccountCombo})
    EXPECT_FALSE(DumpOf(*panel, id).enabled) << id;

  // The row is put straight into the record, without a query, so that there is something for the
  // next switch to remove. AdjustField comes before the list is read, and the assertion then makes
  // sure that the row is really shown.
  panel->m_recCandidate.Append(nullptr, true);
  panel->m_recCandidate.Set(movara::Utf8ToGbk("客户号").c_str(), "100");
  panel->m_listCandidate.AdjustField(kFitColumns);
  ASSERT_EQ(DumpOf(*panel, panel::kCandidateList).rows.size(), 1u);

  // Clicking the mode already set empties the list as well.
  ASSERT_TRUE(movara::ui::Click(*panel, panel::kModeTransfer, error)) << error;
  // Both the record and the visible list have to be empty; checking one alone would miss a list
  // that still shows rows of a cleared record.
  EXPECT_EQ(panel->m_recCandidate.GetCount(), 0);
  EXPECT_TRUE(DumpOf(*panel, panel::kCandidateList).rows.empty());

  ASSERT_TRUE(movara::ui::Click(*panel, panel::kModeAll, error)) << error;
  EXPECT_EQ(panel->m_nMode, 2);
  ASSERT_TRUE(movara::ui::Click(*panel, panel::kModeSingle, error)) << error;
  EXPECT_EQ(panel->m_nMode, 0);
  // Going back to single mode has to undo what the transfer mode set, not just change the number
  // in m_nMode.
  EXPECT_FALSE(DumpOf(*panel, panel::kQuery).enabled);
  EXPECT_TRUE(DumpOf(*panel, panel::kAccountCombo).enabled);
}

TEST(PanelModes, TheBrokerCodeTakesAtMostEightCharacters) {
  PanelFixture fixture;
  ASSERT_NE(fixture.OpenFrame(), nullptr);
  CMigrationDlg* panel = fixture.Panel();
  ASSERT_NE(panel, nullptr);
  std::string error;
  // Nine characters are typed and the ninth is dropped. Eight is also the width of the broker code
  // field in the ICBC line.
  ASSERT_TRUE(movara::ui::Type(*panel, panel::kBrokerCode, "123456789", error)) << error;
  EXPECT_EQ(DumpOf(*panel, panel::kBrokerCode).text, "12345678");
  // Copies the controls into the members; until then m_strBrokerCode doesn't hold what was typed.
  EXPECT_TRUE(panel->UpdateData(true));
  EXPECT_EQ(panel->m_strBrokerCode, "12345678");
}

// One reason for the panel not to open, with the message it must show. An empty string in missing
// or dropped means that no table is removed; neither may be null, as the test looks at their first
// character.
struct Refusal {
  const char* name;
  const char* branches;
  const char* missing;  // a dictionary table the back-end lacks from the start
  const char* dropped;  // one it loses after it opened
  const char* message;
};

// Names the case in test listings.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class PanelRefusal : public testing::TestWithParam<Refusal> {};

// The table can go at two moments. A missing one is dropped by the fixture's own setup SQL, a
// dropped one through a separate connection to the store once the back-end is running. Either way
// the panel has to notice while it loads and show a single message.
TEST_P(PanelRefusal, ShowsItsMessageAndClosesTheWindow) {
  const Refusal& refusal = GetParam();
  PanelFixture fixture(refusal.branches, *refusal.missing ? std::string("DROP TABLE ") + refusal.missing : "");
  if (*refusal.dropped) {
    std::string error;
    ASSERT_TRUE(movara::test::ExecOn(fixture.backend.Path(), std::string("DROP TABLE ") + refusal.dropped, error))
        << error;
  }
  ASSERT_NE(fixture.OpenFrame(), nullptr) << "the frame opens; the panel closes it afterwards";
  ASSERT_EQ(fixture.prompter.Messages().size(), 1u);
  EXPECT_EQ(GbkToUtf8(fixture.prompter.Messages()[0].text), refusal.message);
  EXPECT_EQ(fixture.prompter.Messages()[0].caption, g_strTitle);
  EXPECT_EQ(fixture.prompter.Messages()[0].style, 16u);
  // The panel only asks for its window to be closed. The frame goes away when the event loop runs,
  // so counting the frames before this call would still find it.
  fixture.ProcessEvents();
  EXPECT_EQ(fixture.OpenFrames(), 0u);
}

// Each of the two tables is removed in both ways and must give the same message. In the first case
// nothing is removed: the empty branch list alone keeps the operator out.
INSTANTIATE_TEST_SUITE_P(
    EachRefusal, PanelRefusal,
    testing::Values(Refusal{"NoPermittedBranch", "", "", "", "抱歉,在本菜单您无权对任何营业部操作,禁止进入本菜单"},
                    Refusal{"TransferParametersLost", "0101", "", "tYZZZCS", "加载银证转帐控制参数失败"},
                    Refusal{"InstitutionCodesLost", "0101", "", "tWBJGDM", "加载外部机构代码参数失败"},
                    Refusal{"TransferParametersMissing", "0101", "tYZZZCS", "", "加载银证转帐控制参数失败"},
                    Refusal{"InstitutionCodesMissing", "0101", "tWBJGDM", "", "加载外部机构代码参数失败"}),
    [](const auto& info) { return info.param.name; });

TEST(PanelExit, ExitClosesTheFrameAndThePanelWithIt) {
  PanelFixture fixture;
  ASSERT_NE(fixture.OpenFrame(), nullptr);
  CMigrationDlg* panel = fixture.Panel();
  ASSERT_NE(panel, nullptr);
  std::string error;
  // The click returns before anything is closed, which is why the number of frames and the status
  // bar are checked once before the events are processed and once after.
  ASSERT_TRUE(movara::ui::Click(*panel, panel::kExit, error)) << error;
  EXPECT_EQ(fixture.OpenFrames(), 1u) << "the close request is handled by the event loop";
  EXPECT_EQ(fixture.prompter.StatusClears(), 0);
  fixture.ProcessEvents();
  EXPECT_EQ(fixture.OpenFrames(), 0u);
  // Shows that the dialog itself is gone, not merely the frame that held it.
  EXPECT_EQ(CTesselDialog::TopMost(), nullptr);
  EXPECT_EQ(fixture.prompter.StatusClears(), 1) << "the status bar says nothing of a closed panel";
}

TEST(Frame, IsSizedAroundThePanelAtTheOrigin) {
  PanelFixture fixture;
  HWND frame = fixture.OpenFrame();
  ASSERT_NE(frame, nullptr);
  CMigrationDlg* panel = fixture.Panel();
  ASSERT_NE(panel, nullptr);
  const CRect outer = GetWindowRect(panel->GetSafeHwnd());
  // value(0) gives a null pointer for an empty list where an index would be out of range, so the
  // assertion below can report a missing window.
  auto* window = fixture.host.area.subWindowList().value(0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->pos(), QPoint(0, 0));
  // The frame adds 10 to the width, and the caption's height and 10 to the height. A panel of 600
  // by 400 under a caption of 20 would give 610 by 430.
  EXPECT_EQ(window->frameGeometry().width(), outer.Width() + 10);
  EXPECT_EQ(window->frameGeometry().height(), outer.Height() + GetCaptionHeight() + 10);
}

TEST(Frame, WithoutADocumentAreaNoFrameIsMade) {
  PanelFixture fixture;
  // Has to be set before OpenFrame, which is when the host is asked for its area. The result is a
  // null handle and no panel, rather than a frame without a parent.
  fixture.host.withArea = false;
  EXPECT_EQ(fixture.OpenFrame(), nullptr);
  EXPECT_EQ(fixture.Panel(), nullptr);
}

}  // namespace
