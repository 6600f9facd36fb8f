/*
 * Exercises the file operations of Main directly, without starting the tool: deriving paths,
 * encrypting and decrypting, packing and unpacking. The content key is static state of Main, so
 * the fixture sets it before each of its tests. The path table needs no key and runs without the
 * fixture. Expected error texts are compared in full, which makes their wording part of what is
 * tested.
 */
#include "xjvtool/Main.h"
#include "xjvtool/XjvError.h"

#include "XjvTestUtil.h"

#include <gtest/gtest.h>

using xjv::Main;

namespace {

namespace fs = std::filesystem;

class MainOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        Main::Block key {};
        const std::string k = "QZRW7mh2Tb9xLk4V";
        // Copies as many bytes as k has, so k must not be longer than the block.
        std::copy(k.begin(), k.end(), key.begin());
        Main::setContentKey(key);
    }
    xjvtest::ScratchDir dir;
};

TEST(ReplaceExtensionInPath, Table)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // Only the last dot of the last path component counts: "/a.b/c" has none there and gets the
    // extension appended, and the leading dot of ".profile" does not begin an extension. The new
    // extension is given without its dot, so ".jpg" yields two. Repeated and trailing slashes
    // vanish, while "." and ".." stay.
    const Case cases[] = {
        { "/a/photo.jpg", "temp", "/a/photo.temp" },
        { "/a/scan.tar.gz", "xjv", "/a/scan.tar.xjv" },
        { "/a/.profile", "temp", "/a/.profile.temp" },
        { "/a/README", "jpg", "/a/README.jpg" },
        { "/a/photo.", "temp", "/a/photo.temp" },
        { "/a/photo.jpg", "", "/a/photo." },
        { "/a/photo.jpg", ".jpg", "/a/photo..jpg" },
        { "/photo.jpg", "temp", "/photo.temp" },
        { "/a/../b/./c.d", "e", "/a/../b/./c.e" },
        { "//a//b.c/", "x", "/a/b.x" },
        { "/a.b/c", "x", "/a.b/c.x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Main::replaceExtensionInPath(c.path, c.extension), c.expected) << c.path;
    // The root has no file name whose extension could be replaced.
    EXPECT_THROW(Main::replaceExtensionInPath("/", "temp"), xjv::XjvError);
}

TEST_F(MainOps, RelativePathsAreMadeAbsoluteAgainstTheWorkingFolder)
{
    // The working folder belongs to the whole process and must be put back for later tests. The
    // checks between are EXPECT, not ASSERT, so a failed one still reaches the restoring line.
    const auto old = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(Main::replaceExtensionInPath("x.jpg", "temp"), dir.file("x.temp"));
    // The path is only joined to the working folder, not tidied: "./" stays in the result, and an
    // empty path gives the folder itself without a slash at the end.
    EXPECT_EQ(Main::absolutePath("./y"), dir.path().string() + "/./y");
    EXPECT_EQ(Main::absolutePath(""), dir.path().string());
    fs::current_path(old);
}

TEST_F(MainOps, EncryptFileAndDecryptFileAreOneTransformation)
{
    const std::string content = xjvtest::randomBytes(40000, 6);
    dir.write("src", content);
    Main::encryptFile(dir.file("src"), dir.file("enc"));
    EXPECT_EQ(dir.read("enc").size(), content.size());
    EXPECT_EQ(dir.read("enc"), xjvtest::opensslCtr(content, "QZRW7mh2Tb9xLk4V", dir));
    const auto back = Main::decryptFile(Main::KEY, Main::IV, dir.file("enc"));
    EXPECT_EQ(std::string(back.begin(), back.end()), content);
    // Applied to its own output, encryptFile restores the source.
    Main::encryptFile(dir.file("enc"), dir.file("again"));
    EXPECT_EQ(dir.read("again"), content);

    // A missing source makes no target.
    EXPECT_THROW(Main::encryptFile(dir.file("missing"), dir.file("target")), xjv::XjvError);
    // A failed call must not leave an empty target behind that could pass for a result.
    EXPECT_FALSE(dir.has("target"));
    EXPECT_THROW(Main::decryptFile(Main::KEY, Main::IV, dir.file("missing")), xjv::XjvError);
}

TEST_F(MainOps, PackAndUnpack)
{
    dir.write("thumb", "thumbnail bytes");
    dir.write("photo.temp", "ciphertext");
    Main::packToXjv(dir.file("photo.xjv"), dir.file("photo.temp"), dir.file("thumb"));
    // With the original gone, the photo.temp read below can only have come out of the container.
    fs::remove(dir.file("photo.temp"));
    Main::unpackXjv(dir.file("photo.xjv"));
    EXPECT_EQ(dir.read("photo.temp"), "ciphertext");
    EXPECT_EQ(dir.read("thumb"), "thumbnail bytes");
}

TEST_F(MainOps, PackingFailures)
{
    dir.write("d.temp", "data");
    // Creating the container fails: that error arrives unchanged.
    try {
        Main::packToXjv(dir.file("no/such/folder/d.xjv"), dir.file("d.temp"), std::nullopt);
        // Reached only if packToXjv did not throw; without it a call that wrongly succeeds would
        // pass the test.
        ADD_FAILURE();
    } catch (const xjv::XjvError& e) {
        EXPECT_EQ(std::string(e.what()), dir.file("no/such/folder/d.xjv") + ": No such file or directory");
    }
    // Every later failure becomes the one packing error.
    struct Case {
        std::string data;
        std::optional<std::string> thumbnail;
        std::string message;
    };
    dir.write("thumbnail.temp", "data");
    // The message names the data file by its last path component, even when it is the thumbnail
    // that is missing. A data file called thumbnail.temp is refused with or without a thumbnail,
    // because its entry would bear the name kept for the thumbnail.
    const std::vector<Case> cases {
        { dir.file("missing.temp"), std::nullopt, "Failed to pack file missing.temp to xjv" },
        { dir.file("d.temp"), dir.file("missing.png"), "Failed to pack file d.temp to xjv" },
        { dir.file("thumbnail.temp"), std::nullopt, "Failed to pack file thumbnail.temp to xjv" },
        { dir.file("thumbnail.temp"), dir.file("d.temp"), "Failed to pack file thumbnail.temp to xjv" },
    };
    for (const auto& c : cases) {
        try {
            Main::packToXjv(dir.file("out.xjv"), c.data, c.thumbnail);
            ADD_FAILURE() << c.message;
        } catch (const xjv::XjvError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
