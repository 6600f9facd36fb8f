/*
 * Finds the key file next to the running program and reads it into a cipher block. load checks
 * length and characters before touching the caller's key, so a false result leaves that key as it
 * was and puts the reason in error.
 */
#include "xjvtool/ContentKey.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace xjv {

std::string ContentKey::pathBesideExecutable()
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. When the
    // link cannot be read, the bare file name is used, which resolves against the working
    // directory.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return kFileName;
    std::string exe(buf, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos)
        return kFileName;
    return exe.substr(0, slash + 1) + kFileName;
}

bool ContentKey::load(const std::string& path, ContentCipher::Block& key, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot read the content key file " + path + ": " + std::strerror(errno);
        return false;
    }
    // A well-formed file is at most 18 bytes; read a little more to see
    // whether it is longer.
    char buf[32];
    std::size_t total = 0;
    // A read may deliver less than asked, so this goes on until the end of the file or a full
    // buffer, which is already too long to be valid.
    for (;;) {
        const ssize_t got = ::read(fd, buf + total, sizeof buf - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "Cannot read the content key file " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
        if (total == sizeof buf)
            break;
    }
    ::close(fd);

    std::size_t length = total;
    // Only a line break right after the sixteenth character is dropped; any other 17 or 18 bytes
    // keep their length and fail below.
    if (length == 17 && buf[16] == '\n')
        length = 16;
    else if (length == 18 && buf[16] == '\r' && buf[17] == '\n')
        length = 16;
    bool valid = length == 16;
    for (std::size_t i = 0; valid && i < 16; ++i)
        valid = buf[i] >= 0x20 && buf[i] <= 0x7E;
    if (!valid) {
        error = "The content key file " + path + " must hold exactly 16 ASCII characters";
        std::memset(buf, 0, sizeof buf);
        return false;
    }
    std::memcpy(key.data(), buf, 16);
    std::memset(buf, 0, sizeof buf);
    return true;
}

} // namespace xjv
