// The container tool against independent tools: containers written by
// Python's zipfile with ciphertext made by `openssl enc -aes-128-ctr` are
// decrypted by the built tool; containers the tool writes are checked with
// `unzip -t`, Python's zipfile and openssl.

#include "XjvTestUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

namespace {

using namespace xjvtest;

// Tells how a decrypt run ends. DecryptFailure means that unpacking raised no error but left
// nothing to decrypt; UnpackFailure means that reading the container itself failed. In both cases
// the container must stay as it was.
enum class Outcome { Decrypted, DecryptFailure, UnpackFailure };

struct InteropCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> entries; // NAME=FILE (files below) or NAME/
    Outcome outcome;
    // For Decrypted this is a key into the fixture's plain map, for UnpackFailure the text after
    // the fixed part of the message; DecryptFailure does not look at it.
    const char* expected; // the file whose plain bytes come out, or the error's start
};

// GoogleTest finds this function by its name and argument type and uses it to show the parameter;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const InteropCase& c, std::ostream* os)
{
    *os << c.name;
}

// Prepares the ingredients once per test: the plain texts in memory, and their ciphertexts as
// files which the cases name in their entries.
class PythonContainers : public ::testing::TestWithParam<InteropCase> {
protected:
    void SetUp() override
    {
        key = shippedKey();
        ASSERT_EQ(key.size(), 16u);
        plain["plain1"] = randomBytes(70000, 1);
        // The two plain texts differ in content and length (70000 against 6234 bytes), so the
        // output shows which data entry was taken.
        plain["plain2"] = randomBytes(1234, 2) + std::string(5000, 'z');
        dir.write("thumb", randomBytes(3000, 3));
        dir.write("c1", opensslCtr(plain["plain1"], key, dir));
        dir.write("c2", opensslCtr(plain["plain2"], key, dir));
        // A payload of Base64 text, as some servers store it.
        const std::string raw = dir.write("raw", plain["plain1"]);
        const auto r = run({ "openssl", "base64", "-A", "-in", raw, "-out", dir.file("b64") }, dir.path());
        ASSERT_EQ(r.status, 0);
        // Here the order is Base64 first, encryption second. The tool therefore has to decrypt
        // before it can see the Base64 text, and then decode it to arrive at plain1.
        dir.write("cb64", opensslCtr(dir.read("b64"), key, dir));
        std::filesystem::remove(raw);
    }

    std::string makeContainer(const InteropCase& c)
    {
        std::vector<std::string> argv { "python3", sourceDir() + "/make_zip.py", dir.file("case.xjv") };
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        for (const auto& e : c.entries) {
            const auto eq = e.find('=');
            // "img=c1" becomes "img=" and the full path of c1, while "d/" has no equals sign and
            // goes through unchanged as a directory entry.
            argv.push_back(eq == std::string::npos ? e : e.substr(0, eq + 1) + dir.file(e.substr(eq + 1)));
        }
        const auto r = run(argv, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return dir.file("case.xjv");
    }

    ScratchDir dir;
    std::string key;
    std::map<std::string, std::string> plain;
};

TEST_P(PythonContainers, AreReadAsTheFormatSays)
{
    const InteropCase& c = GetParam();
    const std::string container = makeContainer(c);
    // Kept in memory because a successful run removes the container, and a failed one is checked
    // against these bytes.
    const std::string original = readFile(container);
    ASSERT_FALSE(original.empty());

    const auto r = runTool({ "decrypt", container, "jpg" }, dir.path());
    // The exit status is 0 and standard error is empty for failures as well; the verdict stands
    // only in the second line of standard output.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0], "Decrypting " + container);
    EXPECT_TRUE(isTimingLine(out[2])) << out[2];

    switch (c.outcome) {
    case Outcome::Decrypted:
        EXPECT_EQ(out[1], "Finished decrypting: case.jpg");
        EXPECT_EQ(dir.read("case.jpg"), plain[c.expected]);
        EXPECT_FALSE(dir.has("case.xjv"));
        // case.temp holds the unpacked ciphertext between the two steps and must be gone after the
        // run.
        EXPECT_FALSE(dir.has("case.temp"));
        break;
    case Outcome::DecryptFailure:
        // rfind with position 0 can only match at the very start, so a result of 0 means that the
        // line begins with this text. The reason after the dash is left open.
        EXPECT_EQ(out[1].rfind("Failed to decrypt file " + dir.file("case.temp") + " - ", 0), 0u) << out[1];
        EXPECT_EQ(readFile(container), original);
        EXPECT_FALSE(dir.has("case.temp"));
        EXPECT_FALSE(dir.has("case.jpg"));
        break;
    case Outcome::UnpackFailure:
        EXPECT_EQ(out[1].rfind(std::string("Cannot unpack xjv case.xjv - ") + c.expected, 0), 0u) << out[1];
        EXPECT_EQ(readFile(container), original);
        EXPECT_FALSE(dir.has("case.jpg"));
        break;
    }
}

// The expected results fit a reader that walks from one local header to the next from the first
// byte on: a container without a central directory is still read, while junk in front leaves it
// without entries. DirectoryFirst ends the reading before img is reached, so there is no data to
// decrypt. The lambda turns the case name into the test name, which GoogleTest requires to be
// unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Zipfile, PythonContainers,
    ::testing::Values(
        InteropCase { "DataOnly", {}, { "img=c1" }, Outcome::Decrypted, "plain1" },
        InteropCase { "ThumbnailFirst", {}, { "thumbnail=thumb", "img=c1" }, Outcome::Decrypted, "plain1" },
        InteropCase { "Streamed", { "--stream" }, { "thumbnail=thumb", "img=c1" }, Outcome::Decrypted, "plain1" },
        InteropCase { "Stored", { "--stored" }, { "thumbnail=thumb", "img=c1" }, Outcome::Decrypted, "plain1" },
        InteropCase { "Zip64", { "--zip64" }, { "thumbnail=thumb", "img=c1" }, Outcome::Decrypted, "plain1" },
        InteropCase { "Zip64Streamed", { "--zip64", "--stream" }, { "img=c1" }, Outcome::Decrypted, "plain1" },
        InteropCase { "NoCentralDirectory", { "--no-central" }, { "thumbnail=thumb", "img=c1" }, Outcome::Decrypted,
                      "plain1" },
        InteropCase { "Base64Payload", {}, { "thumbnail=thumb", "img=cb64" }, Outcome::Decrypted, "plain1" },
        // The last of several data entries remains.
        InteropCase { "TwoDataEntries", {}, { "img=c1", "img2=c2" }, Outcome::Decrypted, "plain2" },
        // A directory entry ends the reading; what came before stays.
        InteropCase { "DirectoryAfterData", {}, { "img=c1", "d/", "img2=c2" }, Outcome::Decrypted, "plain1" },
        InteropCase { "DirectoryFirst", {}, { "d/", "img=c1" }, Outcome::DecryptFailure, "" },
        InteropCase { "ThumbnailOnly", {}, { "thumbnail=thumb" }, Outcome::DecryptFailure, "" },
        // Not beginning with a local header: an archive without entries.
        InteropCase { "JunkInFront", { "--junk" }, { "img=c1" }, Outcome::DecryptFailure, "" },
        InteropCase { "CrcMismatch", { "--bad-crc", "img" }, { "thumbnail=thumb", "img=c1" }, Outcome::UnpackFailure,
                      "invalid entry CRC" },
        InteropCase { "CrcMismatchStored", { "--stored", "--bad-crc", "img" }, { "img=c1" }, Outcome::UnpackFailure,
                      "invalid entry CRC" },
        // Entries that are passed over are read and checked all the same.
        InteropCase { "CrcMismatchInThumbnail", { "--bad-crc", "thumbnail" }, { "thumbnail=thumb", "img=c1" },
                      Outcome::UnpackFailure, "invalid entry CRC" }),
    [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

struct ZipfileEntry {
    std::string name;
    int flags = 0, method = 0, extra = 0, comment = 0;
    std::string date;
    std::string bytes;
};

// The script's first output line is the result of zipfile's own test and goes to testzip; each
// further line describes one entry, whose content the script leaves as "<name>.bin" in the output
// folder. Entries come back in the order of those lines.
std::vector<ZipfileEntry> inspect(const std::string& archive, const ScratchDir& dir, std::string* testzip)
{
    const std::string out = dir.file("inspect");
    std::filesystem::create_directory(out);
    const auto r = run({ "python3", sourceDir() + "/inspect_zip.py", archive, out }, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<ZipfileEntry> entries;
    auto rows = lines(r.out);
    if (!rows.empty()) {
        *testzip = rows.front();
        rows.erase(rows.begin());
    }
    for (const auto& row : rows) {
        std::vector<std::string> f;
        std::size_t start = 0;
        // Cuts the row at each bar and keeps empty fields; the push after the loop adds what
        // follows the last bar, so eight bars give nine fields.
        for (std::size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
            f.push_back(row.substr(start, bar - start));
        f.push_back(row.substr(start));
        EXPECT_EQ(f.size(), 9u) << row;
        // EXPECT_EQ only records the failure and goes on, so a row of the wrong length has to be
        // skipped before the fixed indexes up to 8 are used.
        if (f.size() != 9)
            continue;
        ZipfileEntry e;
        e.name = f[0];
        e.flags = std::stoi(f[1]);
        e.method = std::stoi(f[2]);
        e.extra = std::stoi(f[3]);
        e.comment = std::stoi(f[4]);
        e.date = f[8];
        e.bytes = readFile(out + "/" + e.name + ".bin");
        entries.push_back(e);
    }
    // The contents are in memory by now. Without the removal, files of this container could be
    // read as those of the next one inspected in the same folder.
    std::filesystem::remove_all(out);
    return entries;
}

// Gives local time cut to the minute, to be matched against the start of an entry's date; the
// seconds stay out of the comparison.
std::string localMinute(std::time_t t)
{
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

TEST(ToolContainers, PassUnzipAndZipfileWithTheFixedLayout)
{
    ScratchDir dir;
    const std::string key = shippedKey();
    struct Source {
        std::string name, content;
        bool withThumbnail;
        std::string entry;
    };
    // The entry name is the file name without its last extension only, so "scan.tar.gz" gives
    // "scan.tar". The table also covers an empty source, a long run of equal bytes and a name
    // outside ASCII.
    const std::vector<Source> sources {
        { "photo.jpg", randomBytes(200000, 9), true, "photo" },
        { "scan.tar.gz", std::string(300000, 'a') + randomBytes(100, 4), false, "scan.tar" },
        { "empty.png", "", true, "empty" },
        { "Röntgen.jpg", randomBytes(10, 5), false, "Röntgen" },
    };
    const std::string thumb = randomBytes(4096, 8);
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        dir.write(s.name, s.content);
        dir.write("thumb.png", thumb);
        // Packing happens between the two clock readings. If it starts at 12:00:59 and ends at
        // 12:01:00, the entry may carry either minute, so both are accepted below.
        const std::time_t before = std::time(nullptr);
        std::vector<std::string> args { "encrypt", dir.file(s.name) };
        if (s.withThumbnail)
            args.push_back("thumb.png"); // relative to the working directory
        const auto r = runTool(args, dir.path());
        const std::time_t after = std::time(nullptr);
        ASSERT_EQ(r.status, 0);
        // The decrypt failures above also exit with 0, so the success text is asked for besides
        // the status.
        ASSERT_NE(r.out.find("Finished packing to xjv"), std::string::npos) << r.out;
        const std::string container = dir.file(s.entry + ".xjv");
        ASSERT_TRUE(std::filesystem::exists(container));

        const auto t = run({ "unzip", "-t", container }, dir.path());
        EXPECT_EQ(t.status, 0) << t.out << t.err;
        EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;

        std::string testzip;
        const auto entries = inspect(container, dir, &testzip);
        EXPECT_EQ(testzip, "testzip None");
        ASSERT_EQ(entries.size(), s.withThumbnail ? 2u : 1u);
        // The thumbnail comes first and is stored as it is, unencrypted; the data entry is last,
        // which is why back() finds it with or without a thumbnail.
        if (s.withThumbnail) {
            EXPECT_EQ(entries[0].name, "thumbnail");
            EXPECT_EQ(entries[0].bytes, thumb);
        }
        const auto& data = entries.back();
        EXPECT_EQ(data.name, s.entry);
        EXPECT_EQ(data.bytes, opensslCtr(s.content, key, dir));
        for (const auto& e : entries) {
            // 0x0808 joins bit 3 (0x0008) and bit 11 (0x0800); comparing the masked value with the
            // mask itself demands both, where a test for non-zero would accept either one.
            EXPECT_EQ(e.flags & 0x0808, 0x0808) << e.name; // data descriptor, UTF-8 name
            EXPECT_EQ(e.flags & 0x0001, 0) << e.name;      // no ZIP encryption
            // Method 8 is Deflate; it is expected even for the empty source and for random bytes,
            // which do not shrink.
            EXPECT_EQ(e.method, 8) << e.name;
            EXPECT_EQ(e.extra, 0) << e.name;
            EXPECT_EQ(e.comment, 0) << e.name;
            // The moment of packing in local time, to the two seconds of the format.
            EXPECT_TRUE(e.date.rfind(localMinute(before), 0) == 0 || e.date.rfind(localMinute(after), 0) == 0)
                << e.date;
        }
        std::filesystem::remove(container);
    }
}

TEST(ToolContainers, SameSourceTwiceGivesTheSameDataEntry)
{
    ScratchDir dir;
    const std::string content = randomBytes(50000, 12);
    std::vector<std::string> data;
    for (int i = 0; i < 2; ++i) {
        // Written anew in each round, so the test does not depend on whether the tool keeps its
        // source.
        dir.write("same.bin", content);
        ASSERT_EQ(runTool({ "encrypt", dir.file("same.bin") }, dir.path()).status, 0);
        std::string testzip;
        const auto entries = inspect(dir.file("same.xjv"), dir, &testzip);
        ASSERT_EQ(entries.size(), 1u);
        data.push_back(entries[0].bytes);
    }
    // Equal data bytes mean that the encryption depends on key and content alone, with nothing
    // random per run. Only the entries are compared, since the container also records the time of
    // packing.
    EXPECT_EQ(data[0], data[1]);
    EXPECT_EQ(data[0].size(), content.size());
}

} // namespace
