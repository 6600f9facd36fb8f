/*
 * Walks a ZIP stream through one refillable buffer: nextEntry() parses a local header, read()
 * hands out content through readStored() or readDeflated(), and the read that meets the end of the
 * data runs finishEntry() to check it. The unread bytes lie in _in from _inPos up to _inEnd, so
 * what follows an entry's data stays there for its descriptor or the next header. _state decides
 * what a call may do: content is read in InEntry, and Finished is final. Pieces reach the caller
 * before the whole entry is checked, so content is confirmed once read() has returned 0.
 */
#include "xjvtool/ZipStreamReader.h"

#include "xjvtool/XjvError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace xjv {

namespace {

constexpr std::size_t kInputSize = 8192;
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kDescriptorSig = 0x08074b50;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;

std::uint16_t get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint64_t get64(const std::uint8_t* p)
{
    return std::uint64_t(get32(p)) | (std::uint64_t(get32(p + 4)) << 32);
}

std::string hex32(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

} // namespace

struct ZipStreamReader::Inflater {
    z_stream zs {};
    // True while zs holds zlib state that inflateEnd() has to release; start(), stop() and the
    // destructor go by it, so the state is released once.
    bool live = false;
    ~Inflater()
    {
        if (live)
            inflateEnd(&zs);
    }
    void start()
    {
        if (live)
            inflateEnd(&zs);
        zs = z_stream {};
        // The negative window size selects raw deflate data, which is how ZIP stores it, without
        // the zlib header and trailer.
        live = inflateInit2(&zs, -MAX_WBITS) == Z_OK;
        if (!live)
            throw XjvError("cannot start the inflater");
    }
    void stop()
    {
        if (live)
            inflateEnd(&zs);
        live = false;
    }
};

ZipStreamReader::ZipStreamReader(ByteSource& source)
    : _source(source), _in(kInputSize), _inflater(std::make_unique<Inflater>())
{
}

ZipStreamReader::~ZipStreamReader() = default;

std::size_t ZipStreamReader::fill(std::size_t wanted)
{
    // Returns the number of unread bytes, which may be more than wanted, or fewer once the source
    // has ended. wanted has to fit into _in; the 30 bytes of a local header are well within it.
    std::size_t avail = _inEnd - _inPos;
    if (avail >= wanted || _sourceEnded)
        return avail;
    if (_inPos > 0) {
        // Moving the rest to the front makes room for the request, but it invalidates pointers
        // into _in taken before the call.
        std::memmove(_in.data(), _in.data() + _inPos, avail);
        _inPos = 0;
        _inEnd = avail;
    }
    while (avail < wanted && !_sourceEnded) {
        const std::size_t got = _source.read(_in.data() + _inEnd, _in.size() - _inEnd);
        if (got == 0)
            _sourceEnded = true;
        _inEnd += got;
        avail += got;
    }
    return avail;
}

void ZipStreamReader::need(std::size_t n)
{
    if (fill(n) < n)
        throw XjvError("unexpected end of ZIP stream in entry " + _entry.name);
}

bool ZipStreamReader::nextEntry(Entry& entry)
{
    if (_state == State::InEntry)
        skipEntry();
    if (_state == State::Finished)
        return false;

    // No local header here (central directory, junk, a cut-off header or the
    // end of the file): there are no more entries.
    if (fill(30) < 30 || get32(_in.data() + _inPos) != kLocalSig) {
        _state = State::Finished;
        return false;
    }
    // h is good until the next fill(), so the fixed fields are all read before take() runs.
    const std::uint8_t* h = _in.data() + _inPos;
    _entry = Entry {};
    _entry.flags = get16(h + 6);
    _entry.method = get16(h + 8);
    _headerCrc = get32(h + 14);
    _headerCompressed = get32(h + 18);
    _headerSize = get32(h + 22);
    const std::size_t nameLength = get16(h + 26);
    const std::size_t extraLength = get16(h + 28);
    _inPos += 30;

    // Name and extra field may be longer than the input buffer.
    auto take = [this](std::size_t n, std::string& out) {
        // Takes what is buffered, then refills. A name of 10000 bytes with 8162 buffered behind
        // the header takes those 8162 first and leaves 1838 for later rounds.
        out.clear();
        out.reserve(n);
        while (out.size() < n) {
            const std::size_t avail = fill(1);
            if (avail == 0)
                throw XjvError("unexpected end of ZIP stream in a local header");
            const std::size_t piece = std::min(avail, n - out.size());
            out.append(reinterpret_cast<const char*>(_in.data() + _inPos), piece);
            _inPos += piece;
        }
    };
    take(nameLength, _entry.name);
    std::string extra;
    take(extraLength, extra);

    _zip64 = false;
    for (std::size_t pos = 0; pos + 4 <= extra.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(extra.data()) + pos;
        const std::uint16_t id = get16(p);
        const std::size_t size = get16(p + 2);
        // A record that claims more bytes than the field has left ends the scan; the values found
        // so far stay.
        if (pos + 4 + size > extra.size())
            break;
        if (id == 0x0001) {
            _zip64 = true;
            std::size_t at = 4;
            // The 64-bit values are present for header fields that hold 0xFFFFFFFF, uncompressed
            // size first. With both, they are read at offsets 4 and 12; with the compressed size
            // alone, that one is at offset 4.
            if (_headerSize == kMax32 && at + 8 <= 4 + size) {
                _headerSize = get64(p + at);
                at += 8;
            }
            if (_headerCompressed == kMax32 && at + 8 <= 4 + size)
                _headerCompressed = get64(p + at);
        }
        pos += 4 + size;
    }

    if (_entry.flags & 0x0001)
        throw XjvError("encrypted ZIP entry not supported: " + _entry.name);
    _hasDescriptor = (_entry.flags & 0x0008) != 0;
    if (_entry.method == 8) {
        _inflater->start();
    } else if (_entry.method == 0) {
        // Stored data has no end mark of its own, so its length must be known from the header;
        // deflate data marks its own end.
        if (_hasDescriptor)
            throw XjvError("stored ZIP entry with a data descriptor cannot be read as a stream: " + _entry.name);
        if (_headerCompressed != _headerSize)
            throw XjvError("invalid sizes of stored ZIP entry " + _entry.name);
    } else {
        throw XjvError("unsupported compression method " + std::to_string(_entry.method) + " of ZIP entry "
                       + _entry.name);
    }

    _crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    _consumed = 0;
    _produced = 0;
    _inflateDone = false;
    // Set after all the checks, so read() gives nothing for an entry that was refused above.
    _state = State::InEntry;
    entry = _entry;
    return true;
}

std::size_t ZipStreamReader::read(std::uint8_t* buffer, std::size_t n)
{
    if (_state != State::InEntry || n == 0)
        return 0;
    const std::size_t got = _entry.method == 8 ? readDeflated(buffer, n) : readStored(buffer, n);
    // Updated before the end test, because finishEntry() compares the CRC of the whole content,
    // this last piece included.
    if (got > 0)
        _crc = static_cast<std::uint32_t>(crc32_z(_crc, buffer, got));
    // An empty stored entry has 0 == 0 here on its first read, so it is checked as well.
    const bool dataEnded = _entry.method == 8 ? _inflateDone : _consumed == _headerCompressed;
    if (dataEnded)
        finishEntry();
    return got;
}

void ZipStreamReader::skipEntry()
{
    std::uint8_t scratch[8192];
    // Ends when finishEntry() leaves InEntry, or by an exception from a failed read or check.
    while (_state == State::InEntry)
        read(scratch, sizeof scratch);
}

std::size_t ZipStreamReader::readStored(std::uint8_t* buffer, std::size_t n)
{
    const std::uint64_t remaining = _headerCompressed - _consumed;
    // The minimum is taken in 64 bits before the cast, so a large remainder is not cut off where
    // size_t is narrower.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining));
    if (want == 0)
        return 0;
    const std::size_t avail = fill(1);
    if (avail == 0)
        throw XjvError("unexpected end of ZIP stream in entry " + _entry.name);
    // The buffer may already hold bytes of the next header, so the piece is limited by the entry's
    // remainder as well as by what is buffered.
    const std::size_t piece = std::min(avail, want);
    std::memcpy(buffer, _in.data() + _inPos, piece);
    _inPos += piece;
    _consumed += piece;
    _produced += piece;
    return piece;
}

std::size_t ZipStreamReader::readDeflated(std::uint8_t* buffer, std::size_t n)
{
    z_stream& zs = _inflater->zs;
    // zlib counts the output space in a uInt, so one call offers at most 1 GiB; the caller reads
    // on for more.
    const std::size_t cap = std::min<std::size_t>(n, 1u << 30);
    for (;;) {
        if (_inEnd == _inPos && fill(1) == 0)
            throw XjvError("unexpected end of ZLIB input stream in entry " + _entry.name);
        zs.next_in = _in.data() + _inPos;
        zs.avail_in = static_cast<uInt>(_inEnd - _inPos);
        zs.next_out = buffer;
        zs.avail_out = static_cast<uInt>(cap);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // avail_in is what inflate left over: with 100 bytes offered and 30 left, 70 are consumed
        // and the 30 stay for the descriptor or the next header.
        const std::size_t used = (_inEnd - _inPos) - zs.avail_in;
        const std::size_t made = cap - zs.avail_out;
        _inPos += used;
        _consumed += used;
        _produced += made;
        if (rc == Z_STREAM_END) {
            _inflater->stop();
            _inflateDone = true;
            return made;
        }
        // Z_BUF_ERROR is no failure in itself: inflate may just need more input. The tests below
        // decide whether to go round again.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            const std::string why = zs.msg != nullptr ? zs.msg : "inflate error " + std::to_string(rc);
            throw XjvError("invalid deflate data in entry " + _entry.name + ": " + why);
        }
        if (made > 0)
            return made;
        // With input and output space both on offer, a round that uses and makes nothing would
        // repeat forever. Input used without output, as in a block header, goes round again, so a
        // return of 0 means the end of the data.
        if (used == 0)
            throw XjvError("invalid deflate data in entry " + _entry.name + ": no progress");
    }
}

void ZipStreamReader::finishEntry()
{
    // Changed before the checks, so a mismatch that throws does not leave the entry open for
    // another read.
    _state = State::EntryDone;
    std::uint32_t crc = _headerCrc;
    std::uint64_t compressed = _headerCompressed, size = _headerSize;
    if (_hasDescriptor) {
        // The descriptor may or may not begin with its signature.
        const bool wide = _zip64 || _produced > kMax32 || _consumed > kMax32;
        // CRC-32 and two sizes: 4 + 4 + 4 = 12 bytes, or 4 + 8 + 8 = 20 with 64-bit sizes. A
        // signature adds 4 in front and is passed over separately.
        const std::size_t body = wide ? 20 : 12;
        if (fill(4) < 4)
            throw XjvError("unexpected end of ZIP stream in the data descriptor of " + _entry.name);
        if (get32(_in.data() + _inPos) == kDescriptorSig)
            _inPos += 4;
        if (fill(body) < body)
            throw XjvError("unexpected end of ZIP stream in the data descriptor of " + _entry.name);
        const std::uint8_t* d = _in.data() + _inPos;
        crc = get32(d);
        compressed = wide ? get64(d + 4) : get32(d + 4);
        size = wide ? get64(d + 12) : get32(d + 8);
        _inPos += body;
    }
    // Both sizes are compared with what was really read and produced, whether they came from the
    // header or the descriptor.
    if (size != _produced)
        throw XjvError("invalid entry size of " + _entry.name + " (expected " + std::to_string(size) + " but got "
                       + std::to_string(_produced) + " bytes)");
    if (compressed != _consumed)
        throw XjvError("invalid entry compressed size of " + _entry.name + " (expected " + std::to_string(compressed)
                       + " but got " + std::to_string(_consumed) + " bytes)");
    if (crc != _crc)
        throw XjvError("invalid entry CRC of " + _entry.name + " (expected " + hex32(crc) + " but got " + hex32(_crc)
                       + ")");
}

} // namespace xjv
