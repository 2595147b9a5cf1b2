#pragma once
// Control ids of the progress window (template 9010) and of a batch's
// journal (9011).

namespace progress {

constexpr int kProgressTemplate = 9010;
constexpr int kFigureList = 9040;
constexpr int kFigureChart = 9041;
constexpr int kRefresh = 9042;
constexpr int kExportCsv = 9043;
constexpr int kBatchList = 9044;
constexpr int kOpenJournal = 9045;

constexpr int kJournalTemplate = 9011;
constexpr int kJournalList = 9050;

}  // namespace progress
