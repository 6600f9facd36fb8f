#pragma once

#include "xjvtool/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xjv {

// Reads a ZIP archive front to back by its local headers, the way a stream
// arrives, without the central directory. An archive that does not begin
// with a local header, and anything after the last entry that is not one,
// ends the entries. Stored entries with their sizes in the header and
// deflated entries (with or without a data descriptor, ZIP64 sizes
// included) are read; the content is checked against CRC-32 and sizes when
// its end is reached, and a mismatch, bad deflate data or a cut-off stream
// is thrown as an XjvError.
class ZipStreamReader {
public:
    struct Entry {
        std::string name; // the stored bytes; UTF-8 when flag bit 11 is set
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        bool isDirectory() const { return !name.empty() && name.back() == '/'; }
    };

    explicit ZipStreamReader(ByteSource& source);
    ~ZipStreamReader();
    ZipStreamReader(const ZipStreamReader&) = delete;
    ZipStreamReader& operator=(const ZipStreamReader&) = delete;

    // Passes over the rest of the current entry (checking it) and reads the
    // next local header. False when there are no more entries.
    bool nextEntry(Entry& entry);
    // Up to n bytes of the current entry's content; 0 at its end, after the
    // checks have passed.
    std::size_t read(std::uint8_t* buffer, std::size_t n);
    // Reads the current entry to its end, checking it.
    void skipEntry();

private:
    enum class State { BeforeEntry, InEntry, EntryDone, Finished };

    std::size_t fill(std::size_t wanted);
    void need(std::size_t n);
    std::size_t readStored(std::uint8_t* buffer, std::size_t n);
    std::size_t readDeflated(std::uint8_t* buffer, std::size_t n);
    void finishEntry();

    ByteSource& _source;
    std::vector<std::uint8_t> _in;
    std::size_t _inPos = 0, _inEnd = 0;
    bool _sourceEnded = false;

    State _state = State::BeforeEntry;
    Entry _entry;
    bool _hasDescriptor = false, _zip64 = false, _inflateDone = false;
    std::uint32_t _headerCrc = 0;
    std::uint64_t _headerCompressed = 0, _headerSize = 0;
    std::uint32_t _crc = 0;
    std::uint64_t _consumed = 0, _produced = 0;
    struct Inflater;
    std::unique_ptr<Inflater> _inflater;
};

} // namespace xjv
