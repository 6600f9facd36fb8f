#pragma once

#include <csignal>

#include <sys/resource.h>

// While it lives, no regular file of this process can grow: every write
// beyond a file's end fails (EFBIG), as on a disk that is full. This works
// for root as well, where a read-only folder would still be written.
class FullDisk {
public:
    FullDisk()
    {
        _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &_previous);
        rlimit none = _previous;
        none.rlim_cur = 0;
        _active = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _previousHandler);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool active() const { return _active; }

private:
    rlimit _previous{};
    void (*_previousHandler)(int) = SIG_DFL;
    bool _active = false;
};
