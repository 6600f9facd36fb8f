/*
 * Wraps one command: run() loads the key, hands it to Main and calls Main::main inside guarded(),
 * which turns an escaping exception into a status and then cleans up.
 */
#include "xjvtool/ToolProcess.h"

#include "xjvtool/ContentKey.h"
#include "xjvtool/Main.h"
#include "xjvtool/RemovalList.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace xjv {

int ToolProcess::guarded(const std::function<void()>& body)
{
    int status = 0;
    try {
        body();
    } catch (const std::bad_alloc&) {
        // Flushed before the message, so that the command's own lines come first where both
        // streams share a terminal.
        std::fflush(stdout);
        std::fputs("Xjvtool: out of memory\n", stderr);
        status = kUnhandledError;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Xjvtool: unhandled error: %s\n", e.what());
        status = kUnhandledError;
    } catch (...) {
        std::fflush(stdout);
        std::fputs("Xjvtool: unhandled error\n", stderr);
        status = kUnhandledError;
    }
    std::fflush(stdout);
    RemovalList::removeAll();
    return status;
}

int ToolProcess::run(int argc, char** argv)
{
    ContentCipher::Block key {};
    std::string error;
    if (!ContentKey::load(ContentKey::pathBesideExecutable(), key, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kKeyError;
    }
    Main::setContentKey(key);
    return guarded([&] {
        // Built inside the guard, so a failed allocation is reported too. An argc of 0 gives an
        // empty list, as 1 does.
        std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        Main::main(args);
    });
}

} // namespace xjv
