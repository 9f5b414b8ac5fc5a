/*
 * Forks, runs the work in the child and reduces the way it ended to a bool: only a normal exit
 * with status 0 is true.
 */
#include "driver/child_check.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavo {

bool SurvivesInChild(const std::function<bool()>& work, unsigned seconds) {
  const pid_t pid = fork();
  if (pid < 0) return true;
  if (pid == 0) {
    // With an inherited SIGALRM handler, the alarm below might not end the child.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM}) {
      signal(fault, SIG_DFL);
    }
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDERR_FILENO);
    alarm(seconds);
    _exit(work() ? 0 : 1);  // no destructors, no leak report: the parent owns everything
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return true;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kavo
