#pragma once
// What a PostgreSQL failure means to the seam (store::Fault) and, for a
// client's statement of request 400001, to the client (Codes.h), with the
// same codes SQLite's guard gives where the meaning is the same.

#include "server/Refusal.h"
#include "server/postgres/Pg.h"
#include "server/store/Store.h"

#include <string_view>

namespace movara::server::postgres {

// How a command ended: `outcome` of Await; Fault::None when it worked.
store::Fault FaultOf(const Outcome& outcome);

// The refusal of a client's statement that failed to compile or to start.
Refusal RefusalOf(PGconn* conn, const Outcome& outcome);

// The text of a statement that ended with `fault` while running (Time,
// Memory, Cancelled, ValueTooLong), the bounds given.
std::string FaultText(store::Fault fault, std::string_view message);

}  // namespace movara::server::postgres
