/*
 * Turns one input into a request, has the shared back-end session answer it and reads that answer
 * to its end. Input that is too short, does not decode, is no request or is a login or logout
 * returns false before the back-end is touched. Otherwise the answer is drained, its outcome
 * checked, the stream destroyed and the tables restored, in that order.
 */
#include "fuzz/fuzz_handlers_body.h"

#include "fuzz/fuzz_handlers_backend.h"
#include "platform/comm/Frame.h"
#include "platform/comm/Protocol.h"
#include "platform/record/FieldDef.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace movara;

bool Streamed(int32_t function) {
  return function == comm::kFnSqlQuery || function == comm::kFnDictionary || function == comm::kFnLedger;
}

// Reads a streamed answer package by package: a structure first, then
// whole rows. A failure may end it anywhere.
void CheckRows(comm::AnswerStream& answer, comm::Outcome& end) {
  comm::Package package;
  RecordLayout layout;
  bool first = true;
  while (answer.Next(package, end)) {
    if (first) {
      const comm::Field* structure = package.Find(comm::kTagStructure);
      std::string error;
      // This row size measures the later packages, and a size of zero or less must stop here
      // because it becomes a divisor below. With 12-byte rows, 36 bytes pass and 40 abort.
      if (structure == nullptr || !ParseFieldDefs(structure->text, layout, error) || layout.rowSize <= 0) std::abort();
      first = false;
      continue;
    }
    const comm::Field* rows = package.Find(comm::kTagRows);
    if (rows == nullptr || rows->text.empty() || rows->text.size() % static_cast<size_t>(layout.rowSize) != 0) {
      std::abort();
    }
  }
  if (first && end.code >= 0) std::abort();  // success without a structure
}

}  // namespace

bool FuzzHandlersOutcome(const uint8_t* data, size_t size, int32_t& code) {
  if (size < comm::kFrameHeaderSize) return false;
  uint32_t declared = 0;
  if (!comm::DecodeFrameLength(data, declared)) return false;
  comm::Frame frame;
  std::string error;
  // The prefix may promise more than the input holds: 100 declared with 20 present decodes 20.
  // Bytes beyond a shorter declared length are ignored.
  const size_t body = std::min<size_t>(declared, size - comm::kFrameHeaderSize);
  if (!comm::DecodeFrameBody(data + comm::kFrameHeaderSize, body, frame, error)) return false;
  if (frame.kind != comm::FrameKind::Request || frame.function == comm::kFnLogin ||
      frame.function == comm::kFnLogout) {
    return false;
  }
  comm::Request request;
  request.function = frame.function;
  request.fields = std::move(frame.fields);
  FuzzBackend& backend = FuzzBackend::Instance();
  auto answer = backend.Session().Handle(request);
  if (!answer) std::abort();
  comm::Outcome end;
  if (Streamed(request.function)) {
    CheckRows(*answer, end);
  } else {
    comm::Package package;
    while (answer->Next(package, end)) {
    }
  }
  if (end.code < 0 && end.message.empty()) std::abort();  // every refusal says why
  answer.reset();
  backend.Restore();
  code = end.code;
  return true;
}

void FuzzHandlersOnce(const uint8_t* data, size_t size) {
  int32_t code = 0;
  FuzzHandlersOutcome(data, size, code);
}
