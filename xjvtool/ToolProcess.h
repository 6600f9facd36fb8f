#pragma once

#include <functional>

namespace xjv {

// The life of one tool process around Main::main: the content key is loaded
// first (a missing or malformed key ends the run before any file is
// touched); after the command, the registered files are removed, also when
// an error that no step handles ends it.
class ToolProcess {
public:
    static constexpr int kUnhandledError = 1;
    static constexpr int kKeyError = 2;

    static int run(int argc, char** argv);
    // Runs body; an escaping error is reported on standard error and gives
    // status 1. Standard output is flushed, then the registered files are
    // removed.
    static int guarded(const std::function<void()>& body);
};

} // namespace xjv
