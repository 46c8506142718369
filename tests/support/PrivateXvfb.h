#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// An X server of this test process's own: tests that move the real pointer or stack
// windows cannot disturb each other when ctest runs them side by side. Made the
// process's DISPLAY; the server ends with the process (also when the process dies).
class PrivateXvfb
{
public:
    PrivateXvfb()
    {
        int pipeFds[2];

        if (pipe (pipeFds) != 0)
            return;

        server = fork();

        if (server == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            close (pipeFds[0]);
            const auto fd = std::to_string (pipeFds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1920x1080x24",
                    static_cast<char*> (nullptr));
            _exit (127);
        }

        close (pipeFds[1]);
        std::string number;
        char c;

        while (server > 0 && read (pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;

        close (pipeFds[0]);

        if (! number.empty())
            running = setenv ("DISPLAY", (":" + number).c_str(), 1) == 0;
    }

    ~PrivateXvfb()
    {
        if (server > 0)
        {
            kill (server, SIGTERM);
            waitpid (server, nullptr, 0);
        }
    }

    bool isRunning() const noexcept { return running; }

private:
    pid_t server = -1;
    bool running = false;
};
