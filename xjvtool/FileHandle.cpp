/*
 * Wraps the POSIX calls for opening, reading, writing and closing a file, and turns their failures
 * into exceptions. A descriptor of -1 marks a handle that owns nothing: moved from, closed or
 * never opened. Reads and writes on such a handle fail with EBADF, while closing it does nothing.
 */
#include "xjvtool/FileHandle.h"

#include "xjvtool/XjvError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace xjv {

namespace {
// The error number comes in as a value, so building the text cannot disturb it.
std::string describe(const std::string& path, int err)
{
    return path + ": " + std::strerror(err);
}
} // namespace

FileHandle::~FileHandle()
{
    if (_fd >= 0)
        ::close(_fd);
}

// The source is left at -1, so its destructor cannot close the descriptor that now belongs here.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : _fd(std::exchange(other._fd, -1)), _path(std::move(other._path))
{
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        if (_fd >= 0)
            ::close(_fd);
        _fd = std::exchange(other._fd, -1);
        _path = std::move(other._path);
    }
    return *this;
}

FileHandle FileHandle::openRead(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw XjvError(describe(path, errno));
    return FileHandle(fd, path);
}

FileHandle FileHandle::createTruncate(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw XjvError(describe(path, errno));
    return FileHandle(fd, path);
}

void FileHandle::fail(int err) const
{
    throw XjvError(describe(_path, err));
}

std::size_t FileHandle::read(void* buffer, std::size_t n)
{
    if (_fd < 0)
        fail(EBADF);
    // A signal may interrupt the call before any data arrives; only then is it repeated. A short
    // count goes back as it is, and readFully loops for callers who need all n bytes.
    for (;;) {
        const ssize_t got = ::read(_fd, buffer, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            fail(errno);
    }
}

std::size_t FileHandle::readFully(void* buffer, std::size_t n)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        const std::size_t got = read(out + total, n - total);
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

void FileHandle::writeAll(const void* data, std::size_t n)
{
    if (_fd < 0)
        fail(EBADF);
    const auto* in = static_cast<const unsigned char*>(data);
    // write may take only part of the data, so pointer and count advance by what was accepted.
    while (n > 0) {
        const ssize_t put = ::write(_fd, in, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        in += put;
        n -= static_cast<std::size_t>(put);
    }
}

std::uint64_t FileHandle::sizeHint() const
{
    struct stat st {};
    // Pipes and devices report no useful size, so only regular files give one.
    if (_fd < 0 || ::fstat(_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void FileHandle::close()
{
    if (_fd < 0)
        return;
    // The handle gives up the descriptor before closing it, so the destructor cannot close the
    // number again if fail throws. An interrupted close is not retried, since Linux has released
    // the descriptor by then.
    const int fd = std::exchange(_fd, -1);
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno);
}

} // namespace xjv
