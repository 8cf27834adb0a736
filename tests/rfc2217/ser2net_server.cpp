/*
 * Runs ser2net as a child process for the length of one object's life. The constructor picks a
 * port, writes the configuration into the scratch folder, forks, and returns once the kernel shows
 * the port listening. Kill ends and reaps the child, from a test or from the destructor, and pid_
 * tells whether there is still one to end.
 */
#include "ser2net_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/files.h"

namespace {

// Whether the kernel lists a socket listening on port (state 0A) in /proc/net/tcp or tcp6.
bool Listening(int port) {
  // The table prints ports as four upper-case hex digits after the address: 2217 is looked for as
  // ":08A9".
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // The length check comes first: on a shorter field, size() - 5 would wrap round and compare
      // would throw.
      if (state == "0A" && local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
    }
  }
  return false;
}

}  // namespace

std::string Ser2netProgram() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

int FreeTcpPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 at bind, so the system picks one; getsockname then reads it back.
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free TCP port");
  }
  close(s);
  return ntohs(address.sin_port);
}

Ser2net::Ser2net(const std::string& device, const std::string& options) : port_(FreeTcpPort()) {
  std::string config = "%YAML 1.1\n---\nconnection: &c1\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                       std::to_string(port_) + "\n  connector: serialdev," + device + ",115200n81,local\n";
  // The options go in as they are, so each line must bring its own indentation and line end.
  if (!options.empty()) config += "  options:\n" + options;
  const std::string configPath = dir_.Write("ser2net.yaml", config);
  const std::string pidPath = dir_.File("ser2net.pid");
  const std::string logPath = dir_.File("ser2net.log");
  const std::string program = Ser2netProgram();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), "-n", "-d", "-c", configPath.c_str(), "-P", pidPath.c_str(),
          static_cast<char*>(nullptr));
    // A failed exec must not return into the test's code; the parent's waitpid sees the exit
    // instead.
    _exit(127);
  }
  // Ready once it listens; a start-up far slower than any real one is a failure.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Looking in the kernel's table makes no connection, so the wait doesn't use up the port's one
  // client.
  while (!Listening(port_)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("ser2net ended at start-up: " + Log());
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      // A constructor that throws gets no destructor call, so the child has to be ended here.
      Kill();
      throw std::runtime_error("ser2net does not listen: " + Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Ser2net::~Ser2net() {
  Kill();
}

std::string Ser2net::Address() const {
  return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

void Ser2net::Kill() {
  // Makes a second call harmless, and keeps kill from getting -1, which would signal every process
  // it may.
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Ser2net::Log() const {
  return ReadWholeFile(dir_.File("ser2net.log"));
}
