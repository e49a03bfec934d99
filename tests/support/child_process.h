#pragma once
// A program of ours (the receiver simulator, the station itself) run as a
// child process for an end-to-end test, with its standard output on a pipe.
// Waits are bounded: a child that hangs fails the test instead of the suite.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Polls `done` until it holds or `limit` has passed; a real process or
// device is being waited for, so the wait is by the clock but bounded.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ChildProcess {
 public:
  // Starts `program` with `arguments`; `environment` entries ("NAME=value")
  // are added to this process's environment.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line the child prints, waiting at most `limit`; empty if none.
  std::string readLine(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t end;
    while ((end = printed_.find('\n')) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd readable{stdout_, POLLIN, 0};
      if (::poll(&readable, 1, 20) > 0) {
        char buffer[256];
        const ssize_t count = ::read(stdout_, buffer, sizeof buffer);
        if (count <= 0) break;
        printed_.append(buffer, static_cast<std::size_t>(count));
      }
    }
    if (end == std::string::npos) return {};
    std::string line = printed_.substr(0, end);
    printed_.erase(0, end + 1);
    return line;
  }

  void signal(int signal) const { ::kill(pid_, signal); }

  // Sends `signal` and returns the exit status (128 + signal when killed by
  // one), or -1 when the child did not end within `limit`.
  int stop(int signal = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    ::kill(pid_, signal);
    return wait(limit);
  }

  // Waits for the child to end by itself; its exit status as stop() gives it.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    int status = 0;
    const bool ended = WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string printed_;
};
