// The list control over a record set: columns from the fields, cells read
// in place as the record set formats them, the selection as the current
// row, and a million rows.

#include "platform/record/StdRecord.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/RecordTableModel.h"
#include "platform/ui/TesselDialog.h"
#include "tests/ui/UiTestSupport.h"

#include <QHeaderView>
#include <QTableView>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

using uitest::Gbk;

namespace {

// The smallest dialog with a list: template 7200 holds one list view, and the data exchange ties
// it to the member.
class ListDialog : public CTesselDialog {
 public:
  ListDialog() : CTesselDialog(7200) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 201, list); }
  CTesselListCtrl list;
};

// Member order matters here. The templates are set up before the dialog that is created from them,
// and the record is declared before the dialog, so it outlives the list that was given its
// address.
class RecordList : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(record.Create(Gbk("客户号[C12],客户姓名[C16],上日余额[R14.2],笔数[I]").c_str()));
    AddRow("000000000001", Gbk("张堃"), 1234.5, 3);
    // The name has two 7C bytes: the trail byte of 億 and a real bar. Both must reach the cell
    // without being taken for a separator.
    AddRow("000000000002", Gbk("億|喆"), -0.006, -1);
    AddRow("000000000003", "", 1e9, 0);
    ASSERT_TRUE(dialog.Create());
    // The record is attached first; AdjustField then lays out columns and rows from it.
    dialog.list.SetRecord(&record);
    dialog.list.AdjustField(-2);
    view = uitest::Item<QTableView>(dialog, 201);
    ASSERT_NE(view, nullptr);
  }

  // Append makes the new row the current one, and each Set then writes into it by field name, so
  // the order cannot be changed.
  void AddRow(const std::string& number, const std::string& name, double balance, int count) {
    record.Append(nullptr);
    record.Set(Gbk("客户号").c_str(), number.c_str());
    record.Set(Gbk("客户姓名").c_str(), name.c_str());
    record.Set(Gbk("上日余额").c_str(), balance);
    record.Set(Gbk("笔数").c_str(), count);
  }

  // The display text of a cell, and an empty string when the model gives nothing for it.
  QString Cell(int row, int column) const { return view->model()->index(row, column).data().toString(); }

  uitest::ScopedTemplates templates{{{7200, "dialog 7200 200 120 font \"宋体\" 10 style child\n"
                                            "list-view 201 \"\" 5 5 190 110 border,tabstop\n"}}};
  CMemRecord record;
  ListDialog dialog;
  QTableView* view = nullptr;
};

TEST_F(RecordList, ShowsOneColumnPerFieldTitledWithItsName) {
  const QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->columnCount(), 4);
  QStringList titles;
  for (int column = 0; column < 4; ++column) titles << model->headerData(column, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"客户号", "客户姓名", "上日余额", "笔数"}));
  EXPECT_EQ(model->rowCount(), 3);
}

TEST_F(RecordList, CellsShowWhatTheRecordSetGivesAsText) {
  // GetStringAt takes the column first, while Cell takes the row first. The loop ties each cell to
  // the record's own formatting; the literals after it fix that formatting, so 1234.5 in an R14.2
  // field reads "1234.50".
  for (int row = 0; row < record.GetCount(); ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(Cell(row, column), QString::fromStdString(movara::GbkToUtf8(record.GetStringAt(column, row))))
          << row << "," << column;
  EXPECT_EQ(Cell(0, 2), QStringLiteral("1234.50"));
  EXPECT_EQ(Cell(1, 1), QStringLiteral("億|喆"));
  EXPECT_EQ(Cell(2, 2), QStringLiteral("1000000000.00"));
  EXPECT_EQ(view->model()->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
            Qt::AlignRight);
}

TEST_F(RecordList, TheSelectedLineIsTheCurrentRow) {
  record.GoTop();
  dialog.list.AdjustField(-2);
  view->selectRow(2);
  EXPECT_EQ(record.GetCurrent(), 2);
  // Moving to a single cell, here column 3 of row 1, selects its whole line and so moves the
  // current row.
  view->setCurrentIndex(view->model()->index(1, 3));
  EXPECT_EQ(record.GetCurrent(), 1);
  // With no line selected there is no current row.
  view->clearSelection();
  EXPECT_TRUE(record.Eof());
}

TEST_F(RecordList, EachReLaySelectsTheCurrentRowAndBringsItIntoView) {
  const std::vector<char> row(record.GetSize(), 0);
  // Makes 503 rows with the 3 from SetUp, so row 400 exists and lies far outside the first
  // screenful.
  for (int i = 0; i < 500; ++i) record.Append(row.data());
  // The viewport check below compares real geometry, so the dialog has to be on screen and laid
  // out first.
  dialog.GetSafeHwnd()->show();
  ASSERT_TRUE(record.Go(400));
  dialog.list.AdjustField(-2);
  ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(view->selectionModel()->selectedRows()[0].row(), 400);
  EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(view->model()->index(400, 0))));

  // Past the end: no line selected after the re-lay.
  record.Skip(record.GetCount());
  dialog.list.AdjustField(-2);
  EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
  EXPECT_TRUE(record.Eof());
}

TEST_F(RecordList, AdjustFieldTakesUpChangedRowsAndFields) {
  record.Zap();
  dialog.list.AdjustField(-2);
  EXPECT_EQ(view->model()->rowCount(), 0);

  // The record changes its layout underneath the list, which still has four columns and no rows.
  ASSERT_TRUE(record.Create("A[C2]"));
  record.Append(nullptr);
  record.Set("A", "xy");
  // Until the list is re-laid it keeps the old layout and reads nothing
  // through it.
  EXPECT_EQ(Cell(0, 0), QString());
  dialog.list.AdjustField(-2);
  EXPECT_EQ(view->model()->columnCount(), 1);
  EXPECT_EQ(Cell(0, 0), QStringLiteral("xy"));
}

TEST_F(RecordList, ColumnsFitTheirTitleAndContents) {
  const QHeaderView* header = view->horizontalHeader();
  const QFontMetrics metrics(view->font());
  for (int column = 0; column < 4; ++column) {
    // The size hint covers the title; the next check covers the first row's text and is strict,
    // because a cell needs some margin around it.
    EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    EXPECT_GT(header->sectionSize(column), metrics.horizontalAdvance(Cell(0, column))) << column;
  }
  // With a fixed mode Qt does not measure the contents of each row to find its height, which
  // matters for long lists.
  EXPECT_EQ(view->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

TEST(RecordListMillion, AdjustFieldCopesWithAMillionRows) {
  uitest::ScopedTemplates templates{{{7200, "dialog 7200 200 120 font \"宋体\" 10 style child\n"
                                            "list-view 201 \"\" 5 5 190 110 border,tabstop\n"}}};
  constexpr int kRows = 1'000'000;
  CMemRecord record;
  ASSERT_TRUE(record.Create("NO[C12],NAME[C16],BALANCE[R14.2]"));
  const movara::RecordLayout& layout = record.Layout();
  std::vector<char> row(record.GetSize());
  for (int i = 0; i < kRows; ++i) {
    // The buffer is used again for every row, so it is cleared first; otherwise bytes of a longer
    // text from the row before could remain.
    std::fill(row.begin(), row.end(), '\0');
    // The literal does not fit in 32 bits, so the sum is done in a wider type. Every number has 12
    // digits and fills the C12 field exactly.
    movara::PutText(row.data(), layout.fields[0], std::to_string(100000000000 + i));
    movara::PutText(row.data(), layout.fields[1], i % 2 ? Gbk("客户") : "client");
    movara::PutReal(row.data(), layout.fields[2], i * 0.25);
    ASSERT_TRUE(record.Append(row.data()));
  }
  ListDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.GetSafeHwnd()->show();
  dialog.list.SetRecord(&record);
  // Only the re-lay is timed, not the building of the rows. The time is printed and not checked,
  // so a slow machine does not fail the test.
  const auto start = std::chrono::steady_clock::now();
  dialog.list.AdjustField(-2);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::printf("AdjustField over %d rows: %lld ms\n", kRows,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));

  const auto* view = uitest::Item<QTableView>(dialog, 201);
  ASSERT_EQ(view->model()->rowCount(), kRows);
  // The last two rows take both branches of the name choice: 999999 is odd and has the Chinese
  // name, 999998 is even and has "client".
  for (int last : {kRows - 1, kRows - 2}) {
    EXPECT_EQ(view->model()->index(last, 0).data().toString().toStdString(), record.GetStringAt(0, last));
    EXPECT_EQ(view->model()->index(last, 2).data().toString().toStdString(), record.GetStringAt(2, last));
  }
  EXPECT_EQ(view->model()->index(kRows - 1, 1).data().toString(), QStringLiteral("客户"));
  // All the numbers are 12 digits long, so the first one stands for the width the column needs.
  EXPECT_GE(view->horizontalHeader()->sectionSize(0), view->fontMetrics().horizontalAdvance("100000000000"));
}

}  // namespace
