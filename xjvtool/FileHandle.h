#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xjv {

// A POSIX file descriptor that closes itself. Every failure is thrown as an
// XjvError whose text names the path and the system's reason.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    static FileHandle openRead(const std::string& path);
    // Creates the file, or truncates it when it exists.
    static FileHandle createTruncate(const std::string& path);

    // Reads up to n bytes; 0 only at the end of the file.
    std::size_t read(void* buffer, std::size_t n);
    // Reads until n bytes are in or the file ends; returns the count.
    std::size_t readFully(void* buffer, std::size_t n);
    void writeAll(const void* data, std::size_t n);
    // The size of the open file, or 0 when it cannot be told.
    std::uint64_t sizeHint() const;
    // Closes the descriptor and reports a failing close as an error.
    void close();

    bool isOpen() const { return _fd >= 0; }
    const std::string& path() const { return _path; }

private:
    FileHandle(int fd, std::string path) : _fd(fd), _path(std::move(path)) {}
    [[noreturn]] void fail(int err) const;

    int _fd = -1;
    std::string _path;
};

} // namespace xjv
