/*
 * Runs the tool's two commands. Encrypting passes a source file through the cipher into a ".temp"
 * file and packs that into a ".xjv" ZIP container, optionally with a thumbnail; decrypting unpacks
 * the container to the same kind of temporary file, deciphers it and undoes base64 where the
 * content has it. Both commands report XjvError failures as printed lines and hand files that are
 * no longer wanted to RemovalList. The key lives in static members, so setContentKey has to run
 * before either command.
 */
#include "xjvtool/Main.h"

#include "xjvtool/Base64.h"
#include "xjvtool/ByteSource.h"
#include "xjvtool/FileHandle.h"
#include "xjvtool/RemovalList.h"
#include "xjvtool/XjvError.h"
#include "xjvtool/ZipStreamReader.h"
#include "xjvtool/ZipStreamWriter.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace xjv {

Main::Block Main::KEY {};
Main::Block Main::IV {};

namespace {

constexpr std::size_t kChunk = 8192;
const char* const kThumbnailEntry = "thumbnail";

void say(const std::string& line)
{
    // Written by length and not as a format string, so a "%" in a path prints as it is.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// An exception without text still yields a visible word after the dash in the messages below.
std::string detailOf(const std::exception& e)
{
    const char* text = e.what();
    return text != nullptr && *text != '\0' ? text : "null";
}

// Changes A to Z only, whatever the locale; the bytes of UTF-8 letters outside ASCII pass through
// unchanged.
std::string asciiLower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The client's file system does not tell letter cases apart, so two names
// that differ only in case are one file there.
bool sameFile(const std::string& a, const std::string& b)
{
    return asciiLower(a) == asciiLower(b);
}

// Reads the file to its end in chunks and hands each to `chunk`, which may
// change the bytes in place.
template <typename Chunk>
void forEachChunk(FileHandle& in, Chunk&& chunk)
{
    // The one buffer is refilled on each round, so the callback must be done with the bytes when
    // it returns.
    std::uint8_t buf[kChunk];
    for (;;) {
        const std::size_t n = in.read(buf, sizeof buf);
        if (n == 0)
            break;
        chunk(buf, n);
    }
}

std::int64_t nowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

void Main::setContentKey(const Block& key)
{
    KEY = key;
    IV = key;
}

// Makes a path absolute by text alone: it collapses repeated slashes and drops a trailing one, but
// keeps "." and ".." and follows no links. In the folder /home, "a//b/" becomes "/home/a/b". An
// empty path gives the working directory.
std::string Main::absolutePath(const std::string& path)
{
    std::string joined;
    if (!path.empty() && path.front() == '/') {
        joined = path;
    } else {
        std::string cwd;
        std::vector<char> buf(4096);
        // ERANGE means the buffer is too small, so it doubles until the path fits; other errors
        // are final.
        while (::getcwd(buf.data(), buf.size()) == nullptr) {
            if (errno != ERANGE)
                throw std::runtime_error(std::string("cannot determine the working directory: ") + std::strerror(errno));
            buf.resize(buf.size() * 2);
        }
        cwd = buf.data();
        joined = path.empty() ? cwd : cwd + "/" + path;
    }
    std::string out;
    out.reserve(joined.size());
    for (char c : joined) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    // The root "/" has length 1 and keeps its slash.
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string Main::fileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only: "a.tar.gz" gives "a.tar". A dot in first place starts a hidden name
// and not an extension, so ".profile" stays whole.
std::string Main::stemOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot >= 1 ? name.substr(0, dot) : name;
}

// Both commands derive their file names here, which keeps them in one folder: "/v/clip.mp4" with
// "temp" gives "/v/clip.temp". Trailing slashes are already gone, so the name is empty only for
// the root.
std::string Main::replaceExtensionInPath(const std::string& path, const std::string& extension)
{
    const std::string absolute = absolutePath(path);
    const std::string name = fileName(absolute);
    if (name.empty())
        throw XjvError(absolute + ": the path names no file");
    const std::string parent = absolute.substr(0, absolute.size() - name.size());
    return parent + stemOf(name) + "." + extension;
}

void Main::encryptFile(const std::string& source, const std::string& target)
{
    FileHandle in = FileHandle::openRead(source);
    FileHandle out = FileHandle::createTruncate(target);
    // One cipher object serves the whole file, because the keystream has to continue from chunk to
    // chunk.
    ContentCipher cipher(KEY, IV);
    forEachChunk(in, [&](std::uint8_t* buf, std::size_t n) {
        cipher.apply(buf, buf, n);
        out.writeAll(buf, n);
    });
    // Counter mode holds nothing back, so there is no final block to write.
    out.close();
    in.close();
}

std::vector<std::uint8_t> Main::decryptFile(const Block& key, const Block& iv, const std::string& source)
{
    FileHandle in = FileHandle::openRead(source);
    ContentCipher cipher(key, iv);
    std::vector<std::uint8_t> data;
    // Only saves reallocations: with a hint of 0 the vector grows as chunks arrive.
    data.reserve(static_cast<std::size_t>(in.sizeHint()));
    forEachChunk(in, [&](std::uint8_t* buf, std::size_t n) {
        cipher.apply(buf, buf, n);
        data.insert(data.end(), buf, buf + n);
    });
    in.close();
    return data;
}

bool Main::isBase64Encoded(const std::vector<std::uint8_t>& bytes)
{
    return Base64::isEncoded(bytes.data(), bytes.size());
}

std::vector<std::uint8_t> Main::decodeBytes(const std::vector<std::uint8_t>& bytes)
{
    return Base64::decode(bytes.data(), bytes.size());
}

// Writes the container with the thumbnail, if given, ahead of the data. The data entry is named
// after the file without its extension, so "clip.temp" is stored as "clip".
void Main::packToXjv(const std::string& container, const std::string& dataFile,
                     const std::optional<std::string>& thumbnail)
{
    const std::string dataName = fileName(dataFile);
    const std::string entryName = stemOf(dataName);
    const std::string packError = "Failed to pack file " + dataName + " to xjv";
    // The reader passes over every entry of this name, so such a container
    // could never be decrypted; refuse it before anything is written.
    if (entryName == kThumbnailEntry)
        throw XjvError(packError);

    // Opened outside the try block, so a container that cannot be created keeps its own reason;
    // failures inside are replaced by the general pack message.
    FileHandle out = FileHandle::createTruncate(absolutePath(container));
    try {
        ZipStreamWriter zip(std::move(out));
        // Taken once, so both entries carry the same time.
        const std::time_t now = std::time(nullptr);
        auto copyInto = [&](const std::string& path) {
            FileHandle in = FileHandle::openRead(path);
            forEachChunk(in, [&](const std::uint8_t* buf, std::size_t n) { zip.write(buf, n); });
        };
        if (thumbnail) {
            zip.beginEntry(kThumbnailEntry, now);
            copyInto(*thumbnail);
        }
        zip.beginEntry(entryName, now);
        copyInto(dataFile);
        zip.finish();
    } catch (const XjvError&) {
        throw XjvError(packError);
    }
}

// Extracts the data entry to the ".temp" file beside the container, the same path decryptXJV works
// out and reads next. A directory entry ends the search, while thumbnails are skipped.
void Main::unpackXjv(const std::string& container)
{
    const std::string path = absolutePath(container);
    const std::string temp = replaceExtensionInPath(path, "temp");
    FileHandle in = FileHandle::openRead(path);
    // The source keeps a reference to in, so the file handle has to be declared first and outlive
    // it.
    FileSource source(in);
    ZipStreamReader zip(source);
    ZipStreamReader::Entry entry;
    std::uint8_t buf[kChunk];
    while (zip.nextEntry(entry)) {
        if (entry.isDirectory())
            break;
        if (entry.name == kThumbnailEntry) {
            zip.skipEntry();
            continue;
        }
        // Entry names never become paths: every data entry goes to the one
        // temporary file, so the last of several remains.
        FileHandle out = FileHandle::createTruncate(temp);
        for (;;) {
            const std::size_t n = zip.read(buf, sizeof buf);
            if (n == 0)
                break;
            out.writeAll(buf, n);
        }
        out.close();
    }
    in.close();
}

// For "/v/clip.mp4" the run makes "/v/clip.temp" and "/v/clip.xjv". The source is registered for
// removal only after packing has succeeded, so a failed run keeps it.
void Main::encryptXJV(const std::string& file, const std::optional<std::string>& thumbnail)
{
    say("Encrypting " + file);
    std::string temp, container;
    try {
        temp = replaceExtensionInPath(file, "temp");
        container = replaceExtensionInPath(temp, "xjv");
        // A source named like the run's temporary file or container would be
        // overwritten by it and then removed at exit.
        if (sameFile(file, temp) || sameFile(file, container))
            throw XjvError(file + ": a source ending in .temp or .xjv would be overwritten by this run");
    } catch (const XjvError& e) {
        say("Failed to encrypt file " + file + " - " + detailOf(e));
        return;
    }

    try {
        encryptFile(file, temp);
    } catch (const XjvError& e) {
        say("Failed to encrypt file " + file + " - " + detailOf(e));
        RemovalList::registerFile(temp);
        return;
    }

    try {
        packToXjv(container, temp, thumbnail);
    } catch (const XjvError& e) {
        say("Cannot pack file " + fileName(temp) + " to xjv - " + detailOf(e));
        // A half-written container is of no use, so it goes together with the temporary file; the
        // source is not registered.
        RemovalList::registerFile(container);
        RemovalList::registerFile(temp);
        return;
    }

    say("Finished packing to xjv");
    RemovalList::registerFile(file);
    RemovalList::registerFile(temp);
}

// The mirror of encryptXJV: "/v/clip.xjv" with "mp4" gives "/v/clip.mp4" by way of "/v/clip.temp".
// The container is registered for removal only once the output is written and closed.
void Main::decryptXJV(const std::string& container, const std::string& extension)
{
    say("Decrypting " + container);
    std::string temp, output;
    try {
        temp = replaceExtensionInPath(container, "temp");
        output = replaceExtensionInPath(container, extension);
        // Every file of the run stays in the container's folder, and no two
        // of them may be one file: the run would overwrite its own input or
        // remove its own result at exit.
        if (extension.find('/') != std::string::npos)
            throw XjvError("the extension " + extension + " leads out of the container's folder");
        if (sameFile(container, temp))
            throw XjvError(container + ": a container ending in .temp would be overwritten by this run");
        // Letter case is ignored here, so the extension "XJV" is refused for "clip.xjv" just as
        // "xjv" is.
        if (sameFile(output, temp) || sameFile(output, container))
            throw XjvError("the extension " + extension + " names the container or its temporary file");
        unpackXjv(container);
    } catch (const XjvError& e) {
        say("Cannot unpack xjv " + fileName(container) + " - " + detailOf(e));
        return;
    }

    try {
        // The whole content is held in memory because the base64 test needs its full length and
        // every byte before it can decide.
        std::vector<std::uint8_t> data = decryptFile(KEY, IV, temp);
        if (auto decoded = Base64::decodeIfEncoded(data.data(), data.size()))
            data = std::move(*decoded);
        FileHandle out = FileHandle::createTruncate(output);
        out.writeAll(data.data(), data.size());
        out.close();
    } catch (const XjvError& e) {
        say("Failed to decrypt file " + temp + " - " + detailOf(e));
        RemovalList::registerFile(temp);
        RemovalList::registerFile(output);
        return;
    }

    say("Finished decrypting: " + fileName(output));
    RemovalList::registerFile(container);
    RemovalList::registerFile(temp);
}

// Expects the verb, the file and a third argument that means the thumbnail for "encrypt", where it
// is optional, and the output extension for "decrypt", where it is required. The verb may be in
// any letter case.
void Main::main(const std::vector<std::string>& args)
{
    if (args.size() < 2) {
        say("Invalid arguments!");
        return;
    }
    const std::string path = absolutePath(args[1]);
    const std::int64_t started = nowMillis();
    const std::string verb = asciiLower(args[0]);
    if (verb == "encrypt") {
        encryptXJV(path, args.size() > 2 ? std::optional<std::string>(args[2]) : std::nullopt);
    } else if (verb == "decrypt") {
        if (args.size() < 3) {
            say("Wrong usage of decryption");
            // Leaves before the closing time line, unlike an unknown verb, which still prints it.
            return;
        }
        decryptXJV(path, args[2]);
    } else {
        say("Invalid mode");
    }
    say("Operation completed in " + std::to_string(nowMillis() - started) + " ms");
}

} // namespace xjv
