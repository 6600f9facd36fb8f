#pragma once

#include "xjvtool/FileHandle.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace xjv {

// Writes a ZIP archive front to back without seeking: every entry is
// deflated (method 8, default level), carries its UTF-8 name with flag bit 11
// and its CRC-32 and sizes in a data descriptor after the data (flag bit 3);
// no extra fields, comments or ZIP-level encryption. finish() appends the
// central directory. Entries of 4 GiB and more are refused.
class ZipStreamWriter {
public:
    explicit ZipStreamWriter(FileHandle out);
    ~ZipStreamWriter();
    ZipStreamWriter(const ZipStreamWriter&) = delete;
    ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

    // Ends the open entry, if any, and begins the next one. A name that is
    // already in the archive is refused.
    void beginEntry(const std::string& name, std::time_t modified);
    void write(const std::uint8_t* data, std::size_t n);
    void closeEntry();
    // Closes the open entry, writes the central directory and closes the file.
    void finish();

private:
    struct Entry {
        std::string name;
        std::uint16_t dosTime = 0, dosDate = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0, uncompressed = 0, offset = 0;
    };

    void deflateInput(const std::uint8_t* data, std::size_t n, int flush);
    void emit(const void* data, std::size_t n);
    void flushBuffer();

    FileHandle _out;
    std::vector<std::uint8_t> _buffer;
    std::vector<Entry> _entries;
    struct Deflater;
    std::unique_ptr<Deflater> _deflater;
    bool _inEntry = false;
    std::uint64_t _position = 0;
};

} // namespace xjv
