/*
 * Runs a command as a forked child and reaps it once: in the poll that finds it ended, or else in
 * the destructor, which kills it first.
 */
#include "ui/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Child = fork();
  if (Child == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execvp(args[0], args.data());
    // Reached only if execvp failed; _exit keeps the child from flushing stdio buffers copied from
    // the parent.
    _exit(127);
  }
}

BackgroundProcess::~BackgroundProcess() {
  if (Child <= 0 || Ended) return;
  kill(Child, SIGKILL);
  int status;
  waitpid(Child, &status, 0);
}

bool BackgroundProcess::Finished() {
  if (Child <= 0 || Ended) return true;
  int status;
  if (waitpid(Child, &status, WNOHANG) != Child) return false;
  Ended = true;
  Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}
