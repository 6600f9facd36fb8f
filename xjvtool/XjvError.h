#pragma once

#include <stdexcept>
#include <string>

namespace xjv {

// An ordinary failure of a file, ZIP, cipher or Base64 operation. The steps of
// a command catch these and report their text on one output line; anything
// else (running out of memory above all) is left to the process's last guard.
class XjvError : public std::runtime_error {
public:
    explicit XjvError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace xjv
