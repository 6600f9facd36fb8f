// The built program Xjvtool as the client runs it: messages, exit status,
// which files each run leaves behind, and the content key beside it.

#include "XjvTestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace xjvtest;
namespace fs = std::filesystem;

// Runs the shipped tool in a scratch folder that is new for each test. These runs end with status
// 0 even when the operation fails, so a test tells success from failure by the message lines on
// standard output and by the files left behind.
class XjvtoolRun : public ::testing::Test {
protected:
    // Runs the tool in the scratch folder and checks what holds for every
    // run: status 0 and nothing on standard error.
    std::vector<std::string> tool(const std::vector<std::string>& args)
    {
        const auto r = runTool(args, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        return lines(r.out);
    }

    // A container of the shipped format made by the tool itself.
    std::string makeContainer(const std::string& name, const std::string& content)
    {
        const std::string source = dir.write(name + ".src", content);
        // The tool deletes the source after packing, so only the container is left: "copy" is
        // written as copy.src and becomes copy.xjv. A name with a dot works too, since only the
        // last extension, .src, is replaced.
        tool({ "encrypt", source });
        EXPECT_TRUE(dir.has(name + ".xjv"));
        return dir.file(name + ".xjv");
    }

    ScratchDir dir;
};

TEST_F(XjvtoolRun, ArgumentErrorsTouchNothing)
{
    const std::string container = makeContainer("copy", "content");
    const auto before = dir.names();

    // Too few arguments end the run with a single line and no timing line. An unknown mode with
    // enough arguments gets further and is timed like a real operation, hence the two lines
    // expected below.
    EXPECT_EQ(tool({}), (std::vector<std::string> { "Invalid arguments!" }));
    EXPECT_EQ(tool({ "decrypt" }), (std::vector<std::string> { "Invalid arguments!" }));
    EXPECT_EQ(tool({ "decrypt", container }), (std::vector<std::string> { "Wrong usage of decryption" }));

    const auto mode = tool({ "unpack", container, "jpg" });
    ASSERT_EQ(mode.size(), 2u);
    EXPECT_EQ(mode[0], "Invalid mode");
    EXPECT_TRUE(isTimingLine(mode[1])) << mode[1];

    EXPECT_EQ(dir.names(), before);
    // The container still begins with the signature of a ZIP local file header, so the refused
    // runs have not overwritten it.
    EXPECT_EQ(readFile(container).substr(0, 4), "PK\x03\x04");
}

TEST_F(XjvtoolRun, EncryptThenDecryptInAnyLetterCase)
{
    // Random bytes from a fixed seed are the same on every run. They are not Base64 text, so
    // decrypting gives them back unchanged instead of decoding them.
    const std::string content = randomBytes(123457, 5);
    dir.write("photo.jpg", content);
    dir.write("preview.png", "thumbnail bytes");

    const auto enc = tool({ "ENCRYPT", dir.file("photo.jpg"), dir.file("preview.png") });
    ASSERT_EQ(enc.size(), 3u);
    EXPECT_EQ(enc[0], "Encrypting " + dir.file("photo.jpg"));
    EXPECT_EQ(enc[1], "Finished packing to xjv");
    EXPECT_TRUE(isTimingLine(enc[2])) << enc[2];
    // The source and the temporary file are gone; the thumbnail stays.
    EXPECT_EQ(dir.names(), (std::vector<std::string> { "photo.xjv", "preview.png" }));

    // A successful decrypt removes its container, so it works on a copy and photo.xjv survives.
    // The copy also shows that the output is named after the container file, copy.jpg, although
    // the source was called photo.jpg.
    fs::copy_file(dir.file("photo.xjv"), dir.file("copy.xjv"));
    const auto dec = tool({ "Decrypt", dir.file("copy.xjv"), "jpg" });
    ASSERT_EQ(dec.size(), 3u);
    EXPECT_EQ(dec[0], "Decrypting " + dir.file("copy.xjv"));
    EXPECT_EQ(dec[1], "Finished decrypting: copy.jpg");
    EXPECT_TRUE(isTimingLine(dec[2])) << dec[2];
    EXPECT_EQ(dir.read("copy.jpg"), content);
    EXPECT_EQ(dir.names(), (std::vector<std::string> { "copy.jpg", "photo.xjv", "preview.png" }));
}

TEST_F(XjvtoolRun, DerivedNamesAndRelativePaths)
{
    struct Case {
        std::string source, argument, container;
    };
    // Only the last extension is replaced, so scan.tar.gz becomes scan.tar.xjv. A leading dot
    // starts no extension, so .profile keeps its whole name, and the bare dot at the end of
    // "photo." counts as an empty extension that is replaced.
    const std::vector<Case> cases {
        { "scan.tar.gz", "scan.tar.gz", "scan.tar.xjv" },
        { ".profile", ".profile", ".profile.xjv" },
        { "README", "./README", "README.xjv" },
        { "photo.", "sub/../photo.", "photo.xjv" },
    };
    // The folder must exist because "sub/../photo." is passed on as written, and the system
    // resolves ".." only through a real folder.
    fs::create_directory(dir.path() / "sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        dir.write(c.source, "data of " + c.source);
        const auto out = tool({ "encrypt", c.argument });
        ASSERT_FALSE(out.empty());
        // Made absolute against the working folder; "." and ".." stay as written.
        EXPECT_EQ(out[0], "Encrypting " + dir.path().string() + "/" + c.argument);
        EXPECT_TRUE(dir.has(c.container));
        EXPECT_FALSE(dir.has(c.source));

        const auto dec = tool({ "decrypt", c.container, "out" });
        ASSERT_EQ(dec.size(), 3u);
        // Cutting three characters takes off "xjv" but keeps the dot: scan.tar.xjv becomes
        // "scan.tar." and then scan.tar.out.
        const std::string output = c.container.substr(0, c.container.size() - 3) + "out";
        EXPECT_EQ(dec[1], "Finished decrypting: " + output);
        EXPECT_EQ(dir.read(output), "data of " + c.source);
        // Encrypting has removed the source and decrypting the container, so once the output is
        // deleted the next case starts with only the empty folder "sub".
        fs::remove(dir.file(output));
    }
}

TEST_F(XjvtoolRun, EncryptFailures)
{
    // A missing source: nothing is made.
    const auto missing = tool({ "encrypt", dir.file("missing.jpg") });
    ASSERT_EQ(missing.size(), 3u);
    EXPECT_EQ(missing[0], "Encrypting " + dir.file("missing.jpg"));
    EXPECT_EQ(missing[1], "Failed to encrypt file " + dir.file("missing.jpg") + " - " + dir.file("missing.jpg")
                  + ": No such file or directory");
    EXPECT_TRUE(isTimingLine(missing[2]));
    EXPECT_TRUE(dir.names().empty());

    // A missing thumbnail: the partly written container and the temporary
    // file go at exit, the source stays.
    dir.write("photo.jpg", "source");
    const auto thumb = tool({ "encrypt", dir.file("photo.jpg"), dir.file("nothumb.png") });
    ASSERT_EQ(thumb.size(), 3u);
    // The message names the temporary file by its file name alone, whereas the failure to encrypt
    // above gives full paths.
    EXPECT_EQ(thumb[1], "Cannot pack file photo.temp to xjv - Failed to pack file photo.temp to xjv");
    EXPECT_EQ(dir.names(), (std::vector<std::string> { "photo.jpg" }));
    EXPECT_EQ(dir.read("photo.jpg"), "source");
}

TEST_F(XjvtoolRun, SourceNamedThumbnailIsRefusedAsPackingFailure)
{
    // Its data entry would be named "thumbnail", which the reader passes over.
    dir.write("thumb.png", "preview");
    // The refusal must not depend on whether a thumbnail is passed. The source is written anew in
    // each round, and thumb.png has to outlast both.
    for (const bool withThumbnail : { false, true }) {
        SCOPED_TRACE(withThumbnail);
        dir.write("thumbnail.jpg", "the only copy");
        std::vector<std::string> args { "encrypt", dir.file("thumbnail.jpg") };
        if (withThumbnail)
            args.push_back(dir.file("thumb.png"));
        const auto out = tool(args);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[1], "Cannot pack file thumbnail.temp to xjv - Failed to pack file thumbnail.temp to xjv");
        EXPECT_EQ(dir.names(), (std::vector<std::string> { "thumb.png", "thumbnail.jpg" }));
        EXPECT_EQ(dir.read("thumbnail.jpg"), "the only copy");
    }
}

TEST_F(XjvtoolRun, SourceNamedLikeItsOwnTemporaryFileOrContainerIsRefused)
{
    // The first name equals the temporary file derived from it, the second the container. The
    // third differs from photo.xjv only in letter case and is refused as well, so the comparison
    // ignores case.
    for (const std::string name : { "photo.temp", "photo.xjv", "photo.XJV" }) {
        SCOPED_TRACE(name);
        dir.write(name, "the only copy");
        const auto out = tool({ "encrypt", dir.file(name) });
        ASSERT_EQ(out.size(), 3u);
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the reason after the dash open. The same form is used wherever the exact reason is not
        // fixed.
        EXPECT_EQ(out[1].rfind("Failed to encrypt file " + dir.file(name) + " - ", 0), 0u) << out[1];
        EXPECT_EQ(dir.names(), (std::vector<std::string> { name }));
        EXPECT_EQ(dir.read(name), "the only copy");
        fs::remove(dir.file(name));
    }
}

TEST_F(XjvtoolRun, DecryptWithDottedExtensionAndOverwrite)
{
    const std::string container = makeContainer("copy", "pixels");
    // The first decrypt removes its container, so the second one needs a copy made beforehand.
    fs::copy_file(container, dir.file("again.xjv"));
    // The extension is appended after a dot of the tool's own, so ".jpg" gives two dots rather
    // than being normalised.
    EXPECT_EQ(tool({ "decrypt", container, ".jpg" })[1], "Finished decrypting: copy..jpg");
    EXPECT_EQ(dir.read("copy..jpg"), "pixels");

    // The old file is longer than "pixels", so an output opened without truncation would leave the
    // tail of the old text behind.
    dir.write("again.jpg", "an older, longer output file");
    EXPECT_EQ(tool({ "decrypt", dir.file("again.xjv"), "jpg" })[1], "Finished decrypting: again.jpg");
    EXPECT_EQ(dir.read("again.jpg"), "pixels");
}

TEST_F(XjvtoolRun, DecryptOfMissingContainerRemovesNothing)
{
    // The older output has the name this run would write. The run fails before it produces
    // anything, so cleaning up must not take that file.
    dir.write("missing.jpg", "older output");
    const auto out = tool({ "decrypt", dir.file("missing.xjv"), "jpg" });
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "Decrypting " + dir.file("missing.xjv"));
    EXPECT_EQ(out[1], "Cannot unpack xjv missing.xjv - " + dir.file("missing.xjv") + ": No such file or directory");
    EXPECT_TRUE(isTimingLine(out[2]));
    EXPECT_EQ(dir.names(), (std::vector<std::string> { "missing.jpg" }));
}

TEST_F(XjvtoolRun, DecryptOfNoZipFailsAtDecryptionAndRemovesOlderOutput)
{
    dir.write("plain.xjv", "this is no ZIP archive");
    dir.write("plain.jpg", "older output of the same name");
    // Input without a ZIP header counts as an archive with no entries, not as an unpacking error.
    // No temporary file is written, so the run fails only in the next step, when it opens
    // plain.temp. By then the output name is due for removal, and the older plain.jpg goes while
    // the container stays.
    const auto out = tool({ "decrypt", dir.file("plain.xjv"), "jpg" });
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], "Failed to decrypt file " + dir.file("plain.temp") + " - " + dir.file("plain.temp")
                  + ": No such file or directory");
    EXPECT_EQ(dir.names(), (std::vector<std::string> { "plain.xjv" }));
    EXPECT_EQ(dir.read("plain.xjv"), "this is no ZIP archive");
}

TEST_F(XjvtoolRun, UnpackFailureKeepsEverything)
{
    // A container cut off inside its data entry.
    const std::string container = makeContainer("cut", randomBytes(100000, 1));
    const std::string whole = readFile(container);
    // Random data hardly compresses, so the container is about 100000 bytes long and a cut at
    // 50000 falls inside the compressed data.
    writeFile(container, whole.substr(0, 50000));
    dir.write("cut.jpg", "older output");
    const auto out = tool({ "decrypt", container, "jpg" });
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].rfind("Cannot unpack xjv cut.xjv - unexpected end of ZLIB input stream", 0), 0u) << out[1];
    // Unlike a failed decryption, a failed unpacking leaves the partly written cut.temp in place,
    // along with the container and the older output.
    EXPECT_EQ(dir.names(), (std::vector<std::string> { "cut.jpg", "cut.temp", "cut.xjv" }));
    EXPECT_EQ(dir.read("cut.jpg"), "older output");
}

TEST_F(XjvtoolRun, ExtensionsThatNameTheRunsOwnFilesAreRefused)
{
    // "temp" would make the output the temporary file, the container's own
    // extension would make it the container: either is removed at exit.
    const std::string content = "keep me";
    // Upper case is refused like lower case. "../x" contains a slash, so the output would no
    // longer be a plain file name beside the container.
    for (const std::string ext : { "temp", "xjv", "XJV", "TEMP", "../x" }) {
        SCOPED_TRACE(ext);
        const std::string container = makeContainer("copy", content);
        const std::string bytes = readFile(container);
        const auto out = tool({ "decrypt", container, ext });
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[1].rfind("Cannot unpack xjv copy.xjv - ", 0), 0u) << out[1];
        EXPECT_EQ(dir.names(), (std::vector<std::string> { "copy.xjv" }));
        EXPECT_EQ(readFile(container), bytes);
        // The refused run leaves the container in place, so it is deleted here to give the next
        // extension a clean folder.
        fs::remove(container);
    }

    // A container that is its own temporary file would be overwritten.
    const std::string container = makeContainer("other", content);
    fs::rename(container, dir.file("other.temp"));
    const std::string bytes = dir.read("other.temp");
    const auto out = tool({ "decrypt", dir.file("other.temp"), "jpg" });
    EXPECT_EQ(out[1].rfind("Cannot unpack xjv other.temp - ", 0), 0u) << out[1];
    EXPECT_EQ(dir.read("other.temp"), bytes);
    EXPECT_FALSE(dir.has("other.jpg"));
}

TEST_F(XjvtoolRun, PayloadsThatAreBase64AreDecoded)
{
    struct Case {
        std::string source, expected;
    };
    // After decryption, a payload that is entirely valid Base64 is decoded once more. "abcd"
    // stands for the values 26, 27, 28 and 29, whose 24 bits are the bytes 69 b7 1d. A trailing
    // line feed, or a length such as 3 that is no multiple of four, leaves the payload as it is.
    const std::vector<Case> cases {
        { "aGVsbG8gd29ybGQ=", "hello world" },
        { "abcd", "\x69\xb7\x1d" }, // a raw payload that happens to be Base64
        { "abcd\n", "abcd\n" },
        { "abc", "abc" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string container = makeContainer("b", c.source);
        EXPECT_EQ(tool({ "decrypt", container, "txt" })[1], "Finished decrypting: b.txt");
        EXPECT_EQ(dir.read("b.txt"), c.expected);
        fs::remove(dir.file("b.txt"));
    }
}

TEST_F(XjvtoolRun, RootFolderHasNoName)
{
    // "/" has no last component, so the file name is empty. That is why the decrypt message below
    // has two spaces in a row after "xjv".
    const auto enc = tool({ "encrypt", "/" });
    ASSERT_EQ(enc.size(), 3u);
    EXPECT_EQ(enc[1].rfind("Failed to encrypt file / - ", 0), 0u) << enc[1];
    const auto dec = tool({ "decrypt", "/", "jpg" });
    ASSERT_EQ(dec.size(), 3u);
    EXPECT_EQ(dec[1].rfind("Cannot unpack xjv  - ", 0), 0u) << dec[1];
}

// The tool copied into a folder of its own, with a key file of our choice.
class XjvtoolKey : public ::testing::Test {
protected:
    // Only the program is copied, not its key, so each test starts without a key file and writes
    // its own. The working folder is separate, which shows that the key is looked up beside the
    // program and not where it is run.
    void SetUp() override
    {
        fs::create_directory(dir.path() / "tool");
        fs::create_directory(dir.path() / "work");
        fs::copy_file(toolPath(), dir.path() / "tool/Xjvtool");
    }
    std::string tool() const { return (dir.path() / "tool/Xjvtool").string(); }
    std::string keyFile() const { return (dir.path() / "tool/xjvtool.key").string(); }
    fs::path work() const { return dir.path() / "work"; }

    ScratchDir dir;
};

TEST_F(XjvtoolKey, MissingOrMalformedKeyStopsBeforeAnyFile)
{
    const std::string secretish = "Secret-Key-12345";
    struct Case {
        const char* what;
        std::optional<std::string> content;
    };
    // The last two contents are exactly 16 bytes long, 14 plus a two-byte character and 15 plus a
    // tab, so they fail on their characters and not on their length. Two line breaks are refused,
    // although the next test accepts one.
    const std::vector<Case> cases {
        { "missing", std::nullopt },
        { "empty", std::string() },
        { "15 characters", secretish.substr(0, 15) },
        { "17 characters", secretish + "6" },
        { "two line breaks", secretish + "\n\n" },
        { "not ASCII", secretish.substr(0, 14) + "\xc3\xa4" },
        { "control character", secretish.substr(0, 15) + "\t" },
    };
    writeFile(work() / "photo.jpg", "source");
    writeFile(work() / "photo.xjv", "container");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a file that does not exist is no error here, so this also works in the first
        // round. Without it the key of the previous case would remain in place.
        fs::remove(keyFile());
        if (c.content)
            writeFile(keyFile(), *c.content);
        // The lone "x" would otherwise be an argument error reported on standard output with
        // status 0. Here it must fail like the others, so the key is checked before the arguments.
        for (const std::vector<std::string>& args :
             { std::vector<std::string> { "encrypt", "photo.jpg" }, std::vector<std::string> { "decrypt", "photo.xjv", "jpg" },
               std::vector<std::string> { "x" } }) {
            const auto r = runTool(args, work(), tool());
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.out, "");
            const auto err = lines(r.err);
            ASSERT_EQ(err.size(), 1u) << r.err;
            EXPECT_NE(err[0].find(keyFile()), std::string::npos) << err[0];
            // The first ten characters occur in each content that is not empty, so this one search
            // would also find a partly printed key.
            EXPECT_EQ(r.err.find(secretish.substr(0, 10)), std::string::npos) << "the key must never be printed";
        }
        EXPECT_EQ(readFile(work() / "photo.jpg"), "source");
        EXPECT_EQ(readFile(work() / "photo.xjv"), "container");
        EXPECT_FALSE(fs::exists(work() / "photo.temp"));
    }
}

TEST_F(XjvtoolKey, TheKeyFileIsTheContentKey)
{
    const std::string key = "Another-Key_0987";
    // One line break at the end, LF or CRLF, is not part of the key. All three files must
    // therefore give the same ciphertext.
    for (const std::string& file : { key, key + "\n", key + "\r\n" }) {
        writeFile(keyFile(), file);
        const std::string content = randomBytes(20000, 77);
        writeFile(work() / "img.png", content);
        const auto enc = runTool({ "encrypt", "img.png" }, work(), tool());
        ASSERT_EQ(enc.status, 0) << enc.err;
        EXPECT_EQ(enc.err, "");
        EXPECT_EQ(enc.out.find(key), std::string::npos);
        // Its data entry is the openssl ciphertext under exactly this key.
        const auto r = run({ "unzip", "-p", (work() / "img.xjv").string(), "img" }, work());
        ASSERT_EQ(r.status, 0);
        // The entry is named "img", the source name without its extension, and unzip undoes only
        // the compression, so r.out is the bare ciphertext. The openssl files go to the outer
        // scratch folder, away from the tool's working folder.
        EXPECT_EQ(r.out, opensslCtr(content, key, dir));

        const auto dec = runTool({ "decrypt", "img.xjv", "png" }, work(), tool());
        EXPECT_EQ(dec.status, 0);
        // Encrypting deleted img.png, so what is read here can only come from the decryption.
        EXPECT_EQ(readFile(work() / "img.png"), content);
        fs::remove(work() / "img.png");
    }
}

} // namespace
