// A child process (curl, say) that runs while the test runs the loop and looks at the windows.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/non_copyable.h"

class BackgroundProcess : private NonCopyable {
 public:
  // Starts argv (argv[0] searched on PATH) with its output to /dev/null.
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  // Kills it if it still runs.
  ~BackgroundProcess();

  bool Started() const { return Child > 0; }
  // True once it has ended (its exit code then kept).
  bool Finished();
  int ExitCode() const { return Code; }

 private:
  pid_t Child = -1;
  int Code = -1;
  bool Ended = false;
};
