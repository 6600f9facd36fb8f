/*
 * Tests the ZIP reader on archives made by ZipStreamWriter and on entries put together byte by
 * byte, whose fields can be wrong on purpose. HandEntry builds such an entry from the small
 * helpers for numbers, compression and checksums. readAll then drives the reader in the order it
 * needs: nextEntry, then read until it returns 0, then nextEntry again. The end of the entries is
 * a plain false, while damaged entries are reported by throwing XjvError.
 */
#include "xjvtool/ByteSource.h"
#include "xjvtool/XjvError.h"
#include "xjvtool/ZipStreamReader.h"
#include "xjvtool/ZipStreamWriter.h"

#include "XjvTestUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

using xjv::MemorySource;
using xjv::ZipStreamReader;

namespace {

// Appends the low 16 bits with the low byte first, as ZIP stores its numbers; higher bits are
// dropped.
void put16(std::string& s, unsigned v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// The low half goes first: 0x04034b50 is written as 50 4b 03 04, which reads "PK" followed by 3
// and 4.
void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string rawDeflate(const std::string& data)
{
    z_stream zs {};
    // Negative window bits make zlib write bare deflate data without its own header and checksum,
    // which is the form a ZIP entry holds.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is at least as large as the worst case, so a single deflate call with Z_FINISH
    // completes the stream and no loop is needed.
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::uint32_t crcOf(const std::string& data)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// One entry written by hand, so every field can be set wrong on purpose.
struct HandEntry {
    std::string name = "data";
    std::string content = "hello hello hello hello";
    // Bit 3 (0x0008) says that checksum and sizes follow the data in a descriptor; bit 11 (0x0800)
    // marks the name as UTF-8.
    unsigned flags = 0x0808;
    unsigned method = 8;
    bool descriptorSignature = true;
    // Added to the true sizes when the fields are written, so 0 leaves them right and -1 states
    // one byte too few.
    std::int64_t sizeDelta = 0, compressedDelta = 0;
    // XORed into the true checksum; a value other than 0 is certain to make it wrong.
    std::uint32_t crcXor = 0;

    std::string bytes() const
    {
        // Only method 8 is compressed. Other numbers carry the content as it is, which is enough
        // for method 12, since the reader has to refuse it by its number.
        const std::string data = method == 8 ? rawDeflate(content) : content;
        const bool descriptor = flags & 0x0008;
        const auto crc = crcOf(content) ^ crcXor;
        const auto size = static_cast<std::uint32_t>(content.size() + sizeDelta);
        const auto csize = static_cast<std::uint32_t>(data.size() + compressedDelta);
        std::string s;
        put32(s, 0x04034b50);
        put16(s, 20);
        put16(s, flags);
        put16(s, method);
        put16(s, 0);
        put16(s, 0x21);
        // With a descriptor the header fields are zero and a wrong value appears only after the
        // data; without one it appears only here. This lets the tests reach both places where the
        // reader compares.
        put32(s, descriptor ? 0 : crc);
        put32(s, descriptor ? 0 : csize);
        put32(s, descriptor ? 0 : size);
        put16(s, static_cast<unsigned>(name.size()));
        put16(s, 0);
        s += name;
        s += data;
        if (descriptor) {
            // The signature before a descriptor is optional in ZIP, so the descriptor is 16 bytes
            // long with it and 12 without.
            if (descriptorSignature)
                put32(s, 0x08074b50);
            put32(s, crc);
            put32(s, csize);
            put32(s, size);
        }
        return s;
    }
};

// Reads every entry in pieces of the given size; names and contents.
std::vector<std::pair<std::string, std::string>> readAll(const std::string& archive, std::size_t piece = 8192)
{
    MemorySource source(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
    ZipStreamReader reader(source);
    std::vector<std::pair<std::string, std::string>> out;
    ZipStreamReader::Entry e;
    std::vector<std::uint8_t> buf(piece);
    while (reader.nextEntry(e)) {
        std::string content;
        // A return of 0 marks the end of the entry. An empty entry gives 0 at once and is still
        // recorded, with empty content.
        for (std::size_t n; (n = reader.read(buf.data(), buf.size())) > 0;)
            content.append(reinterpret_cast<char*>(buf.data()), n);
        out.emplace_back(e.name, content);
    }
    return out;
}

TEST(ZipStreamReader, ReadsWhatTheWriterWritesInAnyPieceSize)
{
    xjvtest::ScratchDir dir;
    const std::vector<std::pair<std::string, std::string>> entries {
        { "thumbnail", xjvtest::randomBytes(5000, 1) },
        { "empty", "" },
        { "big", xjvtest::randomBytes(300000, 2) + std::string(200000, 'x') },
    };
    {
        xjv::ZipStreamWriter writer(xjv::FileHandle::createTruncate(dir.file("a.zip")));
        for (const auto& [name, content] : entries) {
            // Nothing closes an entry explicitly: the next beginEntry, or finish for the last one,
            // ends it.
            writer.beginEntry(name, 1700000000);
            writer.write(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        }
        writer.finish();
    }
    const std::string archive = dir.read("a.zip");
    // Pieces of 1 and 7 bytes make the reader stop and resume inside its data, while 1 << 20 is
    // larger than the biggest entry of 500000 bytes.
    for (std::size_t piece : { 1, 7, 8192, 1 << 20 })
        EXPECT_EQ(readAll(archive, piece), entries) << "piece " << piece;
}

TEST(ZipStreamReader, WriterRefusesDuplicateNames)
{
    xjvtest::ScratchDir dir;
    xjv::ZipStreamWriter writer(xjv::FileHandle::createTruncate(dir.file("d.zip")));
    writer.beginEntry("thumbnail", 0);
    EXPECT_THROW(writer.beginEntry("thumbnail", 0), xjv::XjvError);
}

TEST(ZipStreamReader, NoLocalHeaderMeansNoEntries)
{
    const std::string full = HandEntry {}.bytes();
    // The fixed part of a local header is 30 bytes, so 29 are one too few. The added "x" shows
    // that the reader does not search ahead for a signature, and the last input is long enough but
    // starts with the signature of a central directory record.
    for (const std::string& input : { std::string(), std::string("PK"), full.substr(0, 29), "x" + full,
                                      std::string("PK\x01\x02") + std::string(60, '\0') })
        EXPECT_TRUE(readAll(input).empty()) << xjvtest::toHex(input.substr(0, 8));
}

TEST(ZipStreamReader, EndsAtWhateverFollowsTheLastEntry)
{
    HandEntry a;
    a.content = "first";
    // The trailing text is 32 bytes, enough for a whole fixed header, so it is the wrong signature
    // that ends the reading and not a lack of bytes.
    const auto got = readAll(a.bytes() + "garbage that is no header at all");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, "first");
}

TEST(ZipStreamReader, AcceptedEntryForms)
{
    HandEntry noSig;
    noSig.descriptorSignature = false;
    HandEntry stored;
    stored.method = 0;
    stored.flags = 0x0800;
    HandEntry deflatedNoDescriptor;
    deflatedNoDescriptor.flags = 0;
    for (const HandEntry& e : { noSig, stored, deflatedNoDescriptor }) {
        // The entry is doubled because the second copy is found only if the reader stops exactly
        // at the end of the first. Taking a 16-byte descriptor where 12 bytes were written would
        // swallow the start of the next header.
        const auto got = readAll(e.bytes() + e.bytes());
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].second, e.content);
    }
}

TEST(ZipStreamReader, MalformedEntriesAreErrors)
{
    struct Case {
        const char* what;
        HandEntry entry;
        std::string cut; // "" or "half" to end the stream in the middle
        const char* message;
    };
    std::vector<Case> cases;
    {
        HandEntry e;
        e.crcXor = 1;
        cases.push_back({ "CRC in descriptor", e, "", "invalid entry CRC" });
    }
    {
        HandEntry e;
        // The content is 23 bytes long, so the descriptor claims 24.
        e.sizeDelta = 1;
        cases.push_back({ "size in descriptor", e, "", "invalid entry size" });
    }
    {
        HandEntry e;
        e.compressedDelta = -1;
        cases.push_back({ "compressed size", e, "", "invalid entry compressed size" });
    }
    {
        HandEntry e;
        e.flags = 0;
        e.crcXor = 0x100;
        cases.push_back({ "CRC in header", e, "", "invalid entry CRC" });
    }
    {
        HandEntry e;
        e.flags = 0x0809;
        cases.push_back({ "ZIP encryption", e, "", "encrypted ZIP entry" });
    }
    {
        HandEntry e;
        e.method = 12;
        e.flags = 0;
        cases.push_back({ "method", e, "", "unsupported compression method 12" });
    }
    {
        HandEntry e;
        // The flags keep bit 3, so the header states zero sizes, and stored data has no end mark
        // of its own; the reader could not tell where the entry stops.
        e.method = 0;
        cases.push_back({ "stored with descriptor", e, "", "stored ZIP entry with a data descriptor" });
    }
    {
        HandEntry e;
        // Random bytes stay about 20000 long when compressed, so half of the archive ends well
        // inside the data and not in the header or descriptor.
        e.content = xjvtest::randomBytes(20000, 4);
        cases.push_back({ "cut in the data", e, "half", "unexpected end of ZLIB input stream" });
    }
    {
        HandEntry e;
        // The header and name take 130 bytes; the cut to 50 leaves the full 30-byte header and 20
        // of the 100 characters.
        e.name = std::string(100, 'n');
        cases.push_back({ "cut in the name", e, "name", "unexpected end of ZIP stream" });
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.entry.bytes();
        if (c.cut == "half")
            bytes.resize(bytes.size() / 2);
        else if (c.cut == "name")
            bytes.resize(50);
        try {
            // Only XjvError is caught below, so an exception of another type would fail the test.
            // A missing error is recorded without ending the loop, and the remaining cases still
            // run.
            readAll(bytes);
            ADD_FAILURE() << "no error";
        } catch (const xjv::XjvError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ZipStreamReader, BadDeflateDataAndSkippedEntriesAreChecked)
{
    HandEntry e;
    std::string bytes = e.bytes();
    // The 30-byte header and the 4-byte name put the first byte of deflate data at offset 34. The
    // low three bits of 0xFF mean a last block of type 3.
    bytes[30 + e.name.size()] = static_cast<char>(0xFF); // reserved block type
    EXPECT_THROW(readAll(bytes), xjv::XjvError);

    // An entry passed over with nextEntry is still read to its end and checked.
    HandEntry bad;
    bad.name = "thumbnail";
    bad.crcXor = 4;
    const std::string archive = bad.bytes() + HandEntry {}.bytes();
    MemorySource source(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
    ZipStreamReader reader(source);
    ZipStreamReader::Entry entry;
    ASSERT_TRUE(reader.nextEntry(entry));
    EXPECT_EQ(entry.name, "thumbnail");
    // The wrong checksum stands in the descriptor after the data, so it comes to light only when
    // this call reads past the first entry. It throws instead of returning the intact second
    // entry.
    EXPECT_THROW(reader.nextEntry(entry), xjv::XjvError);
}

} // namespace
