// 400001: one read-only SELECT over the tables of a data area (1877), its
// rows streamed in the record-set layout. Only a statement the gate admits
// runs (StatementGate.h), as the canonical text of its shape with its
// literals bound, and only rows of the operator's branches are seen
// (store::QueryConnection).

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/RowStream.h"
#include "server/handlers/Handlers.h"

namespace movara::server {

Answer HandleSqlQuery(SessionContext& session, const comm::Request& request) {
  std::string areaName;
  RequestText(request, comm::kTagDataArea, areaName);
  const DataArea* area = session.engine().FindArea(areaName);
  if (area == nullptr) {
    return Refuse(kCodeUnknownDataArea, "未知的数据区\"" + areaName + "\",数据区只能是ACCOUNT或CUSTOMER");
  }
  std::string sql;
  if (!RequestText(request, comm::kTagStatement, sql)) return Refuse(kCodeNoStatement, "请求缺少SQL语句(1811)");
  shapes::Shape shape;
  bool shaped = false;
  Refusal refusal;
  if (!session.engine().gate.Admit(sql, shape, shaped, refusal, "operator=" + session.Operator() + " area=" + area->name)) {
    return Refuse(refusal);
  }
  std::string error;
  store::QueryConnection* queries = session.Queries(error);
  if (queries == nullptr) return DatabaseFailure("opening the database for a query", error);
  const StreamLimits limits = session.engine().Limits();
  std::unique_ptr<store::BoundedQuery> query =
      shaped ? queries->PrepareShaped(shape, area->tables, limits.bounds, refusal)
             : queries->PrepareGuarded(sql, area->tables, limits.bounds, refusal);
  if (!query) return Refuse(refusal);
  return StreamRows(std::move(query), area->tables, limits);
}

}  // namespace movara::server
