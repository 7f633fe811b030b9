// bench_run: runs one command and writes its wall-clock time, exit code and peak
// resident memory to a file, for the benchmark driver.
//
//   bench_run OUT COMMAND [ARGUMENT...]
//
// OUT gets one line: "<seconds> <exit code> <peak resident KiB>". The peak is the
// kernel's account of the child (wait4). It is taken from this small program rather
// than from the driver because a child's peak includes what the process it was forked
// from held before exec: forked from the driver's interpreter it would be the
// interpreter's size, not the program's. Standard streams and the controlling terminal
// are passed on as they are.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("Usage: bench_run OUT COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  const double start = Now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("bench_run: fork");
    return 2;
  }
  if (child == 0) {
    execv(argv[2], argv + 2);
    std::perror("bench_run: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t done;
  do {
    done = wait4(child, &status, 0, &usage);
  } while (done < 0 && errno == EINTR);
  const double seconds = Now() - start;
  if (done < 0) {
    std::perror("bench_run: wait4");
    return 2;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror("bench_run: open the result file");
    return 2;
  }
  std::fprintf(out, "%.6f %d %ld\n", seconds, code, usage.ru_maxrss);
  if (std::fclose(out) != 0) {
    std::perror("bench_run: write the result file");
    return 2;
  }
  return 0;
}
