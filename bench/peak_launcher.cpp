// The small launcher the thumbnail benchmark runs every tool through, so
// that a tool's peak memory is its own:
//
//     peak_launcher PEAKFILE PROGRAM ARGS...
//
// A child's maximum resident set as wait4 reports it starts from the size
// of the process that spawned it (the kernel carries the high-water mark
// over exec), so a tool spawned by the benchmark would be counted at least
// at the benchmark's own size. This launcher is a few hundred KiB: it forks
// and execs PROGRAM, waits for it and writes its maximum resident set in KiB
// to PEAKFILE. Its exit code is PROGRAM's (127 when it could not start).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0)
    {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) return 127;
    if (FILE *file = std::fopen(argv[1], "w"))
    {
        std::fprintf(file, "%ld\n", usage.ru_maxrss);
        std::fclose(file);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
