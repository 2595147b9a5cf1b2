// 203310 and 203311: the batch of an export or of an import of a bank's
// answer, opened on the session before its first registration and closed
// when its file is in place or its pass has ended. While it is open, the
// session's row (tCZYHH.PCH) names it, and every registration or deletion
// of the session is journaled with it; a batch whose desktop never closed
// it stays open.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/Log.h"
#include "server/SessionTokens.h"
#include "server/handlers/CorrespondenceFields.h"
#include "server/handlers/Handlers.h"
#include "server/handlers/RequiredFields.h"
#include "server/store/Lookup.h"
#include "server/store/WriteTransaction.h"

#include <tuple>
#include <optional>

namespace movara::server {

namespace {

// The file name as tCGPC.WJM holds it (GBK bytes, as it comes).
constexpr size_t kFileNameBytes = 255;
// SHA-256 has 256 bits, and each hexadecimal digit holds four of them.
constexpr size_t kDigestDigits = 64;
// Longest peer address kept in the batch row; HandleOpenBatch cuts the rest off.
constexpr size_t kPeerBytes = 64;

// Names the field by its tag number and a description, so one code serves every field of both
// requests.
Refusal FieldRefusal(int32_t tag, const char* what) {
  return Refusal{kCodeBatchField, "批次请求的字段" + std::to_string(tag) + "(" + what + ")缺少或无效"};
}

// A count the request must carry, a whole number from 0.
std::optional<Refusal> ReadCount(const comm::Request& request, int32_t tag, const char* what, int64_t& value) {
  // Zero is a valid count. A missing field, a negative number and one above INT32_MAX are all
  // refused alike.
  if (RequestInteger(request, tag, value) && value >= 0 && value <= INT32_MAX) return std::nullopt;
  return FieldRefusal(tag, what);
}

// Filled completely by ReadOpening before the database is touched.
struct Opening {
  std::string bank, kind, file;
  int64_t rows = 0;
};

std::optional<Refusal> ReadOpening(const comm::Request& request, Opening& out) {
  if (auto refusal = ReadRequired(request, kBankField, out.bank)) return refusal;
  // The result is not looked at, because kind has to equal one of the two words below in any case.
  RequestText(request, comm::kTagBatchKind, out.kind);
  if (out.kind != "export" && out.kind != "import") return FieldRefusal(comm::kTagBatchKind, "类型export或import");
  const comm::Field* file = request.Find(comm::kTagFileName);
  // The limit applies to the bytes as received, before FromWireText: a Chinese character takes two
  // bytes in GBK but three in UTF-8, so measuring the converted name would refuse names that fit.
  if (file == nullptr || file->kind != comm::Field::Kind::Text || file->text.empty() ||
      file->text.size() > kFileNameBytes) {
    return FieldRefusal(comm::kTagFileName, "文件名,至多255字节");
  }
  out.file = FromWireText(file->text);
  return ReadCount(request, comm::kTagRowCount, "行数", out.rows);
}

struct Closing {
  int64_t batch = 0, written = 0, registered = 0, refused = 0, notFound = 0;
  std::optional<int64_t> bytes;  // with the digest, for a file put in place
  std::string digest;
};

// Upper-case digits are refused, so that a digest has a single spelling and can be compared as
// text.
bool IsDigest(std::string_view text) {
  return text.size() == kDigestDigits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<Refusal> ReadClosing(const comm::Request& request, Closing& out) {
  if (!RequestInteger(request, comm::kTagBatch, out.batch) || out.batch < 1) return FieldRefusal(comm::kTagBatch, "批次号");
  // Each tuple points into out, so ReadCount stores the value directly. The first bad count ends
  // the loop and is the one named in the refusal.
  for (auto [tag, what, value] : {std::tuple{comm::kTagWrittenCount, "写入行数", &out.written},
                                  std::tuple{comm::kTagRegisteredCount, "登记行数", &out.registered},
                                  std::tuple{comm::kTagRefusedCount, "被拒行数", &out.refused},
                                  std::tuple{comm::kTagNotFoundCount, "未找到行数", &out.notFound}}) {
    if (auto refusal = ReadCount(request, tag, what, *value)) return refusal;
  }
  const bool hasBytes = request.Find(comm::kTagFileBytes) != nullptr;
  const bool hasDigest = RequestText(request, comm::kTagFileDigest, out.digest);
  // The refusal names the field that is absent: a size without a digest reports the digest's tag,
  // and the reverse.
  if (hasBytes != hasDigest) return FieldRefusal(hasBytes ? comm::kTagFileDigest : comm::kTagFileBytes, "文件大小与SHA-256须同时给出");
  // Neither field is a valid close, for a batch that put no file in place; bytes then stays empty.
  if (!hasBytes) return std::nullopt;
  int64_t bytes = 0;
  if (!RequestInteger(request, comm::kTagFileBytes, bytes) || bytes < 0) return FieldRefusal(comm::kTagFileBytes, "文件大小");
  if (!IsDigest(out.digest)) return FieldRefusal(comm::kTagFileDigest, "SHA-256,64位小写十六进制");
  // Set last, after the digest has passed its check, so a value in bytes implies a well-formed
  // digest. HandleCloseBatch relies on this.
  out.bytes = bytes;
  return std::nullopt;
}

void LogBatch(const SessionContext& session, std::string_view what, int64_t batch) {
  LogLine("batch " + std::string(what) + " " + std::to_string(batch) + " operator=" + session.Operator() +
          " peer=" + LogSafe(session.peer()));
}

}  // namespace

// The request is checked in full before the writer is asked for, so a refused one never starts a
// transaction. The batch row, its branches and the session's reference to it are then written in a
// single transaction, and the session object follows only after the commit.
Answer HandleOpenBatch(SessionContext& session, const comm::Request& request) {
  Opening opening;
  if (auto refusal = ReadOpening(request, opening)) return Refuse(*refusal);
  if (auto refusal = CheckCorrespondenceFields(session, request)) return Refuse(*refusal);
  std::string error;
  store::Connection* db = session.Writer(error);
  if (db == nullptr) return DatabaseFailure("opening the database for a batch", error);
  store::WriteTransaction transaction(*db);
  if (!transaction.Begin(error)) return DatabaseFailure("starting a batch", error);
  std::unique_ptr<store::Query> row;
  std::string peer = session.peer().substr(0, kPeerBytes);
  const store::Lookup opened = store::LookUp(
      *db,
      "INSERT INTO tCGPC (KSSJ, CZY, DZ, YHDM, LX, WJM, HS) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING PCH",
      {SessionClockMs(), session.Operator(), peer, opening.bank, opening.kind, opening.file, opening.rows}, row, error);
  // Missing counts as a failure too: an insert with RETURNING has to yield the new number.
  if (opened != store::Lookup::Found) return DatabaseFailure("opening a batch", error);
  const int64_t batch = row->Integer(0);
  // The number has been copied out, so the insert's query can end before the next statements run
  // on this connection.
  row.reset();
  // Copies the operator's branches as they stand at the opening; a later change to tCZYYYB does
  // not by itself alter what the batch recorded.
  std::unique_ptr<store::Query> branches =
      db->Reuse("INSERT INTO tCGPCYYB (PCH, YYB) SELECT ?1, YYB FROM tCZYYYB WHERE CZY = ?2", error);
  // Prepared only if the first statement was, so the test of carried covers both and error keeps
  // the first reason.
  std::unique_ptr<store::Query> carried =
      branches ? db->Reuse("UPDATE tCZYHH SET PCH = ?1 WHERE LPHASH = ?2", error) : nullptr;
  if (!carried || !transaction.CommitAfter({{*branches, {batch, session.Operator()}},
                                            {*carried, {batch, session.SessionKey()}}},
                                           error)) {
    return DatabaseFailure("opening a batch", error);
  }
  // A batch the session still carried is only logged; its row gets no end time. This waits for the
  // commit, since after a failure the session keeps its former batch.
  if (session.Batch()) LogBatch(session, "left open", *session.Batch());
  session.SetBatch(batch);
  LogBatch(session, "opened", batch);
  comm::Package package;
  package.AddInteger(comm::kTagBatch, batch);
  return Succeed(std::move(package));
}

// Stores the totals and clears the session's reference in one transaction, so a closed batch
// cannot remain attached to the session.
Answer HandleCloseBatch(SessionContext& session, const comm::Request& request) {
  Closing closing;
  if (auto refusal = ReadClosing(request, closing)) return Refuse(*refusal);
  std::string error;
  store::Connection* db = session.Writer(error);
  if (db == nullptr) return DatabaseFailure("opening the database for a batch", error);
  store::WriteTransaction transaction(*db);
  if (!transaction.Begin(error)) return DatabaseFailure("closing a batch", error);
  // The session's batch as its row says now (the check of this request).
  std::unique_ptr<store::Query> row;
  const store::Lookup carried =
      store::LookUp(*db, "SELECT PCH FROM tCZYHH WHERE LPHASH = ?", {session.SessionKey()}, row, error);
  if (carried == store::Lookup::Failed) return DatabaseFailure("closing a batch", error);
  // Missing is tested first, because row is read only when one was found. A second close of the
  // same batch is refused here, as the first has set PCH to NULL.
  if (carried == store::Lookup::Missing || row->IsNull(0) || row->Integer(0) != closing.batch) {
    return Refuse(kCodeNotSessionBatch, "批次" + std::to_string(closing.batch) + "不是本会话打开的批次");
  }
  row.reset();
  // The values passed to CommitAfter below must keep the order of these placeholders, with the
  // batch number last.
  std::unique_ptr<store::Query> close = db->Reuse(
      "UPDATE tCGPC SET JSSJ = ?, XRS = ?, DJS = ?, JJS = ?, WZS = ?, WJDX = ?, WJHX = ? WHERE PCH = ?", error);
  std::unique_ptr<store::Query> release =
      close ? db->Reuse("UPDATE tCZYHH SET PCH = NULL WHERE LPHASH = ?", error) : nullptr;
  // Size and digest are both stored or both NULL, decided by bytes alone.
  const store::Value bytes = closing.bytes ? store::Value(*closing.bytes) : store::Value(nullptr);
  const store::Value digest = closing.bytes ? store::Value(closing.digest) : store::Value(nullptr);
  if (!release ||
      !transaction.CommitAfter({{*close,
                                 {SessionClockMs(), closing.written, closing.registered, closing.refused,
                                  closing.notFound, bytes, digest, closing.batch}},
                                {*release, {session.SessionKey()}}},
                               error)) {
    return DatabaseFailure("closing a batch", error);
  }
  // Only after the commit, so that a failed close leaves the session with its batch and the
  // desktop can send the request again.
  session.SetBatch(std::nullopt);
  LogBatch(session, "closed", closing.batch);
  return Succeed();
}

}  // namespace movara::server
