#pragma once

#include "xjvtool/FileHandle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xjv {

// Where the ZIP stream reader takes its bytes from: a file, or memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes; 0 only at the end.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t n) = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(FileHandle& file) : _file(file) {}
    std::size_t read(std::uint8_t* buffer, std::size_t n) override { return _file.read(buffer, n); }

private:
    FileHandle& _file;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    std::size_t read(std::uint8_t* buffer, std::size_t n) override
    {
        const std::size_t take = std::min(n, _size - _pos);
        if (take > 0)
            std::memcpy(buffer, _data + _pos, take);
        _pos += take;
        return take;
    }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _pos = 0;
};

} // namespace xjv
