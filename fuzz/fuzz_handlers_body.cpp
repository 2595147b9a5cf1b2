#include "fuzz/fuzz_handlers_body.h"

#include "platform/comm/Frame.h"
#include "platform/comm/Protocol.h"
#include "platform/record/FieldDef.h"
#include "server/demo/DemoData.h"
#include "server/Engine.h"
#include "server/Log.h"
#include "server/Operators.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace movara;

constexpr char kOperator[] = "fuzz";
constexpr char kPassword[] = "fuzz-password";

// A demo back-end in a directory of its own, removed at exit, with one
// session logged in for every input.
class Backend {
 public:
  Backend() {
    server::SetLogSink([](std::string_view) {});
    directory_ = std::filesystem::temp_directory_path() / ("movara-fuzz-handlers-" + std::to_string(getpid()));
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    const std::string path = (directory_ / "movara.db").string();
    std::string error, branches;
    if (!server::CreateDemoDatabase(path, 40, 7, error) || !server::AllBranchCodes(path, branches, error) ||
        !server::SetOperator(path, kOperator, kPassword, branches, error)) {
      Fail(error);
    }
    server::EngineOptions options;
    options.statementSeconds = 1;
    options.statementMemoryBytes = 16u << 20;
    options.packageBytes = 4096;
    engine_ = server::Engine::Open(path, options, error);
    if (!engine_) Fail(error);
    session_ = engine_->OpenSession("fuzz");
    comm::Request login;
    login.function = comm::kFnLogin;
    login.AddText(comm::kTagOperator, kOperator);
    login.AddText(comm::kTagPassword, kPassword);
    comm::Package package;
    comm::Outcome end;
    auto answer = session_->Handle(login);
    while (answer->Next(package, end)) {
    }
    if (end.code != 0) Fail("the fuzz operator cannot log in");
  }
  ~Backend() {
    session_.reset();
    engine_.reset();
    std::filesystem::remove_all(directory_);
  }

  comm::ServiceSession& Session() { return *session_; }

 private:
  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "fuzz back-end: %s\n", why.c_str());
    std::abort();
  }

  std::filesystem::path directory_;
  std::shared_ptr<server::Engine> engine_;
  std::unique_ptr<comm::ServiceSession> session_;
};

Backend& TheBackend() {
  static Backend backend;
  return backend;
}

bool Streamed(int32_t function) { return function == comm::kFnSqlQuery || function == comm::kFnDictionary; }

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

void FuzzHandlersOnce(const uint8_t* data, size_t size) {
  if (size < comm::kFrameHeaderSize) return;
  uint32_t declared = 0;
  if (!comm::DecodeFrameLength(data, declared)) return;
  comm::Frame frame;
  std::string error;
  const size_t body = std::min<size_t>(declared, size - comm::kFrameHeaderSize);
  if (!comm::DecodeFrameBody(data + comm::kFrameHeaderSize, body, frame, error)) return;
  if (frame.kind != comm::FrameKind::Request || frame.function == comm::kFnLogin ||
      frame.function == comm::kFnLogout) {
    return;
  }
  comm::Request request;
  request.function = frame.function;
  request.fields = std::move(frame.fields);
  auto answer = TheBackend().Session().Handle(request);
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
}
