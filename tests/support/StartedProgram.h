#pragma once

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velq::test
{
/** A program this one started, as the framework starts the system's file dialog: here one that
    waits until it is killed. Killed at the end if still there. */
struct StartedProgram
{
    StartedProgram()
    {
        char program[] = "sleep", seconds[] = "600";
        char* arguments[] = { program, seconds, nullptr };
        if (posix_spawnp (&pid, program, nullptr, nullptr, arguments, environ) != 0)
            pid = 0;
    }
    ~StartedProgram()
    {
        if (pid != 0 && ::kill (pid, SIGKILL) == 0)
            ::waitpid (pid, nullptr, 0);
    }
    StartedProgram (const StartedProgram&) = delete;
    StartedProgram& operator= (const StartedProgram&) = delete;

    /** Kills it and waits for its end, leaving that end uncollected, as it stays until the
        framework next looks. */
    bool killUncollected()
    {
        siginfo_t info {};
        return pid != 0 && ::kill (pid, SIGKILL) == 0 && ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOWAIT) == 0;
    }

    /** Looks as the framework does: true once it has ended (its end then collected). */
    bool collectIfEnded()
    {
        int status = 0;
        if (pid == 0 || ::waitpid (pid, &status, WNOHANG) != pid)
            return false;
        pid = 0;
        return true;
    }

    pid_t pid = 0;
};
} // namespace velq::test
