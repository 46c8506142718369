#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Run as root, the window keeps its scale in /var/.Nebelgrund. Called first thing in main,
// before any thread exists, this gives the test process, and every program it starts, a
// private and empty /var, so no test writes outside its temporary folders.
// True when that worked or is not needed (ordinary users cannot write to /var).
inline bool isolateVarWhenRoot()
{
    if (geteuid() != 0)
        return true;

    return unshare (CLONE_NEWNS) == 0
        && mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && mount ("tmpfs", "/var", "tmpfs", 0, "mode=0755") == 0;
}
