// main, built from src/run/main.cpp with a run_program that writes what it is
// given (recording_run_program.cpp): argc and argv reach it unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the recording program with exactly these arguments (argv[0] too) and
// returns its standard output.
std::string run_recorder(const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, QUILL_RECORD_MAIN, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string got;
  char chunk[256];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) {
    got.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (spawned != 0) return "not started";
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) got += "(ended badly)";
  return got;
}

TEST(Main, PassesItsArgumentsOnUnchanged) {
  // The expected output is the recorder's format filled in from the
  // arguments the test gave.
  const std::vector<std::vector<std::string>> cases = {
      {"quillobrantix", "examples/sample.txt"},
      {"quillobrantix"},
      {"/usr/bin/quillobrantix", "first file.txt", "second", ""},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string want = "argc " + std::to_string(args.size()) + "\n";
    for (std::size_t i = 0; i < args.size(); ++i) {
      want += "argv[" + std::to_string(i) + "] " + std::to_string(args[i].size()) + " " + args[i] +
              "\n";
    }
    want += "argv[" + std::to_string(args.size()) + "] null\n";
    EXPECT_EQ(run_recorder(args), want);
  }
}

}  // namespace
