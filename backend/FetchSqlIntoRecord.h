#pragma once
// Runs one SQL statement through request 400001 and reads the streamed
// answer: into a record set, or package by package into whatever the
// caller makes of its rows.

#include "backend/HostLink.h"

#include <functional>

class CCustomFix;
class CTesselDialog;
class CMemRecord;

namespace backend {

// What a streamed answer is read into, while it arrives.
class AnswerRows {
 public:
  virtual ~AnswerRows() = default;
  // The answer's structure, a record-set definition: the bytes of one of
  // its rows, or 0 when it cannot be taken.
  virtual int Define(const char* definition) = 0;
  // `count` rows of that many bytes each, one after another. False when no
  // memory is left for them.
  virtual bool Take(const char* rows, int count) = 0;
};

}  // namespace backend

// Returns true when the whole answer has been read into `rows`; false
// after a failure, whose message has then been shown on `owner`, captioned
// with the host's title. The channel's time-out and answer mode are as the
// caller left them on every way out. `onFailure`, when given, runs first on
// every failure (writers close their open files there).
bool FetchSqlRows(const backend::HostLink& host, CTesselDialog* owner, const char* dataArea, const char* statement,
                  backend::AnswerRows& rows, const char* structureFailure, const char* dataFailure,
                  const std::function<void()>& onFailure = {});

// FetchSqlRows into `target`, defined by the answer's structure. An answer
// without a structure leaves it as it was.
bool FetchSqlIntoRecord(const backend::HostLink& host, CTesselDialog* owner, const char* dataArea,
                        const char* statement, CMemRecord& target, const char* structureFailure,
                        const char* dataFailure, const std::function<void()>& onFailure = {});

namespace backend {

// The same for any request whose answer streams like 400001's: `fields`
// sets the request's fields on the channel after its head.
bool FetchAnswer(const HostLink& host, CTesselDialog* owner, int function,
                 const std::function<void(CCustomFix&)>& fields, AnswerRows& rows, const char* structureFailure,
                 const char* dataFailure, const std::function<void()>& onFailure = {});

// FetchAnswer into `target`, defined by the answer's structure.
bool FetchAnswerIntoRecord(const HostLink& host, CTesselDialog* owner, int function,
                           const std::function<void(CCustomFix&)>& fields, CMemRecord& target,
                           const char* structureFailure, const char* dataFailure,
                           const std::function<void()>& onFailure = {});

}  // namespace backend
