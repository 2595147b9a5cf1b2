/*
 * Forks the server with its standard error on a pipe, reads that pipe until the port appears, then
 * leaves the pipe to a detached thread that drains it until end of file. The child's pid marks a
 * running server, and Stop and the destructor go by it.
 */
#include "BenchServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace {

// The server says "(port N)" once it listens.
constexpr char kPortMark[] = "(port ";

}  // namespace

BenchServer::~BenchServer() { Stop(); }

bool BenchServer::Start(const std::string& server, const std::string& database, const std::vector<std::string>& args,
                        const std::string& logPath, const std::string& listen) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> all{server, "serve", "--db", database, "--listen", listen};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    // The copy made by dup2 lacks close-on-exec, so it survives execv while both original pipe
    // ends close.
    dup2(pipeFds[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // If the parent kept a write end, a server that died early would never give the read below its
  // end of file.
  close(pipeFds[1]);
  if (m_pid < 0) {
    close(pipeFds[0]);
    return false;
  }
  std::string log;
  char buffer[512];
  ssize_t got;
  while (log.find(kPortMark) == std::string::npos && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    log.append(buffer, static_cast<size_t>(got));
  }
  // The rest of the log goes on being read, so that the server never
  // blocks on it.
  const int out = logPath.empty() ? -1 : open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  std::thread([in = pipeFds[0], out, start = log] {
    bool writing = out >= 0 && write(out, start.data(), start.size()) >= 0;
    char chunk[4096];
    ssize_t got;
    while ((got = read(in, chunk, sizeof chunk)) > 0) {
      // A failed write ends the logging, not the reading.
      writing = writing && write(out, chunk, static_cast<size_t>(got)) >= 0;
    }
    close(in);
    if (out >= 0) close(out);
  }).detach();
  const size_t at = log.find(kPortMark);
  // m_pid stays set here, so Stop still reaps the child.
  if (at == std::string::npos) return false;
  m_port = static_cast<uint16_t>(std::atoi(log.c_str() + at + sizeof kPortMark - 1));
  return m_port != 0;
}

void BenchServer::Stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
  m_port = 0;
}
