/*
 * Turns entries into a ZIP byte stream: beginEntry() emits a local header, write() compresses
 * content, closeEntry() emits the descriptor and finish() the directory built from _entries. All
 * output passes through emit(), which gathers it in _buffer and counts it in _position, the source
 * of the offsets in the directory. While _inEntry is set, the last element of _entries is the open
 * entry and collects its CRC and sizes. finish() has to be called at the end: the destructor does
 * not write out what is left in _buffer.
 */
#include "xjvtool/ZipStreamWriter.h"

#include "xjvtool/XjvError.h"

#include <algorithm>
#include <zlib.h>

namespace xjv {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kFlags = 0x0008 | 0x0800; // data descriptor, UTF-8 name
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;

void put16(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void put32(std::vector<std::uint8_t>& v, std::uint64_t x)
{
    // Keeps the low 32 bits and drops the rest, so sizes and offsets are checked against kMax32
    // before they get here.
    put16(v, static_cast<std::uint32_t>(x & 0xFFFF));
    put16(v, static_cast<std::uint32_t>((x >> 16) & 0xFFFF));
}

// MS-DOS time and date in local time; the format starts in 1980.
void toDos(std::time_t t, std::uint16_t& dosTime, std::uint16_t& dosDate)
{
    std::tm tm {};
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        dosTime = 0;
        dosDate = (1 << 5) | 1; // 1980-01-01
        return;
    }
    // The year has 7 bits counted from 1980, so the highest is 80 + 127 = 207 in tm_year, the year
    // 2107.
    if (tm.tm_year > 207)
        tm.tm_year = 207;
    // 5 bits for the hour, 6 for the minute and 5 for the seconds in steps of two: 13:45:31 is
    // stored as 13, 45 and 15, which reads back as 13:45:30.
    dosTime = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    dosDate = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

} // namespace

struct ZipStreamWriter::Deflater {
    z_stream zs {};
    // Tells whether deflateEnd() is still owed: an entry left open by an exception is released by
    // the next beginEntry() or the destructor.
    bool live = false;
    ~Deflater()
    {
        if (live)
            deflateEnd(&zs);
    }
};

ZipStreamWriter::ZipStreamWriter(FileHandle out) : _out(std::move(out)), _deflater(std::make_unique<Deflater>())
{
    _buffer.reserve(kBufferSize);
}

ZipStreamWriter::~ZipStreamWriter() = default;

void ZipStreamWriter::emit(const void* data, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Counted when accepted and not when flushed, so _position is the archive offset of the next
    // byte even while earlier ones are still buffered.
    _position += n;
    while (n > 0) {
        // With 65000 bytes buffered, a piece of 1000 puts in 536, flushes the full 65536 and
        // leaves 464 in the emptied buffer. There is always room at this point, because a full
        // buffer is flushed at once.
        const std::size_t room = kBufferSize - _buffer.size();
        const std::size_t take = std::min(room, n);
        _buffer.insert(_buffer.end(), p, p + take);
        p += take;
        n -= take;
        if (_buffer.size() == kBufferSize)
            flushBuffer();
    }
}

void ZipStreamWriter::flushBuffer()
{
    if (!_buffer.empty()) {
        _out.writeAll(_buffer.data(), _buffer.size());
        _buffer.clear();
    }
}

void ZipStreamWriter::beginEntry(const std::string& name, std::time_t modified)
{
    if (_inEntry)
        closeEntry();
    // The local header has 16 bits for the name length. This and the duplicate test come before
    // any byte of the new header is emitted.
    if (name.empty() || name.size() > 0xFFFF)
        throw XjvError("invalid ZIP entry name length " + std::to_string(name.size()));
    for (const Entry& e : _entries) {
        if (e.name == name)
            throw XjvError("duplicate ZIP entry: " + name);
    }
    if (_position > kMax32)
        throw XjvError("ZIP archive too large");

    Entry entry;
    entry.name = name;
    // Taken before the header goes out, since the directory has to point at the header's first
    // byte.
    entry.offset = _position;
    toDos(modified, entry.dosTime, entry.dosDate);

    std::vector<std::uint8_t> h;
    h.reserve(30 + name.size());
    put32(h, 0x04034b50);
    put16(h, kVersion);
    put16(h, kFlags);
    put16(h, kDeflate);
    put16(h, entry.dosTime);
    put16(h, entry.dosDate);
    put32(h, 0); // CRC-32 and sizes follow in the data descriptor
    put32(h, 0);
    put32(h, 0);
    put16(h, static_cast<std::uint32_t>(name.size()));
    put16(h, 0);
    h.insert(h.end(), name.begin(), name.end());
    emit(h.data(), h.size());

    Deflater& d = *_deflater;
    if (d.live) {
        deflateEnd(&d.zs);
        d.live = false;
    }
    d.zs = z_stream {};
    // Negative window bits give raw deflate data; a zlib header and trailer would not belong in a
    // ZIP entry.
    if (deflateInit2(&d.zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw XjvError("cannot start the deflater");
    d.live = true;
    entry.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    _entries.push_back(std::move(entry));
    _inEntry = true;
}

void ZipStreamWriter::deflateInput(const std::uint8_t* data, std::size_t n, int flush)
{
    Deflater& d = *_deflater;
    Entry& entry = _entries.back();
    std::uint8_t out[16384];
    // zlib counts in 32-bit units; feed it in slices it can take.
    do {
        const std::size_t slice = std::min<std::size_t>(n, 1u << 30);
        d.zs.next_in = const_cast<Bytef*>(data);
        d.zs.avail_in = static_cast<uInt>(slice);
        // The caller's flush goes with the last slice alone. 1.5 GiB goes in as 1 GiB with
        // Z_NO_FLUSH and 0.5 GiB with flush; Z_FINISH any earlier would end the stream too soon.
        // With n at 0 the loop still runs once, which closeEntry() relies on.
        const int sliceFlush = slice == n ? flush : Z_NO_FLUSH;
        int rc;
        do {
            d.zs.next_out = out;
            d.zs.avail_out = sizeof out;
            rc = deflate(&d.zs, sliceFlush);
            // Z_BUF_ERROR passes: it can come when the previous round filled out exactly and
            // nothing more was pending.
            if (rc == Z_STREAM_ERROR)
                throw XjvError("deflate failed");
            const std::size_t produced = sizeof out - d.zs.avail_out;
            emit(out, produced);
            entry.compressed += produced;
        } while (d.zs.avail_out == 0 || (sliceFlush == Z_FINISH && rc != Z_STREAM_END));
        data += slice;
        n -= slice;
    } while (n > 0);
}

void ZipStreamWriter::write(const std::uint8_t* data, std::size_t n)
{
    if (!_inEntry)
        throw XjvError("no ZIP entry open");
    if (n == 0)
        return;
    Entry& entry = _entries.back();
    entry.uncompressed += n;
    // 0xFFFFFFFF itself is refused too, because in a ZIP size field it means that the real size is
    // in a ZIP64 record.
    if (entry.uncompressed >= kMax32)
        throw XjvError("ZIP entry too large: " + entry.name);
    entry.crc = static_cast<std::uint32_t>(crc32_z(entry.crc, data, n));
    deflateInput(data, n, Z_NO_FLUSH);
}

void ZipStreamWriter::closeEntry()
{
    if (!_inEntry)
        return;
    // Drains what the deflater still holds, which brings entry.compressed to its final value for
    // the test and the descriptor below.
    deflateInput(nullptr, 0, Z_FINISH);
    Deflater& d = *_deflater;
    deflateEnd(&d.zs);
    d.live = false;
    _inEntry = false;

    const Entry& entry = _entries.back();
    if (entry.compressed >= kMax32)
        throw XjvError("ZIP entry too large: " + entry.name);
    std::vector<std::uint8_t> desc;
    put32(desc, 0x08074b50);
    put32(desc, entry.crc);
    put32(desc, entry.compressed);
    put32(desc, entry.uncompressed);
    emit(desc.data(), desc.size());
}

void ZipStreamWriter::finish()
{
    // Does nothing when no entry is open; otherwise its descriptor must be out before the
    // directory's start is taken.
    closeEntry();
    const std::uint64_t directoryStart = _position;
    if (directoryStart > kMax32 || _entries.size() > 0xFFFF)
        throw XjvError("ZIP archive too large");
    std::vector<std::uint8_t> c;
    for (const Entry& e : _entries) {
        c.clear();
        put32(c, 0x02014b50);
        put16(c, kVersion); // made by
        put16(c, kVersion); // needed
        put16(c, kFlags);
        put16(c, kDeflate);
        put16(c, e.dosTime);
        put16(c, e.dosDate);
        // The directory repeats the final CRC and sizes, which the local headers have as zeros, so
        // the entries must all be closed by now.
        put32(c, e.crc);
        put32(c, e.compressed);
        put32(c, e.uncompressed);
        put16(c, static_cast<std::uint32_t>(e.name.size()));
        put16(c, 0); // extra
        put16(c, 0); // comment
        put16(c, 0); // disk
        put16(c, 0); // internal attributes
        put32(c, 0); // external attributes
        put32(c, e.offset);
        c.insert(c.end(), e.name.begin(), e.name.end());
        emit(c.data(), c.size());
    }
    // Measured before the end record is emitted, as that record is not part of the directory size.
    const std::uint64_t directorySize = _position - directoryStart;
    c.clear();
    put32(c, 0x06054b50);
    put16(c, 0);
    put16(c, 0);
    put16(c, static_cast<std::uint32_t>(_entries.size()));
    put16(c, static_cast<std::uint32_t>(_entries.size()));
    put32(c, directorySize);
    put32(c, directoryStart);
    put16(c, 0);
    emit(c.data(), c.size());
    // The last partial buffer has to reach the file before it is closed.
    flushBuffer();
    _out.close();
}

} // namespace xjv
