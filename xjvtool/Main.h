#pragma once

#include "xjvtool/ContentCipher.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xjv {

// The container tool: one command per process. "encrypt" packs a file into
// an XJV container (a ZIP archive with an optional plain "thumbnail" entry
// and one data entry holding the AES-128-CTR ciphertext of the file);
// "decrypt" turns a container back into the file. Every handled failure is
// one line on standard output; files are only registered for removal, and
// deleted when the process ends.
class Main {
public:
    using Block = ContentCipher::Block;

    // The content key and the initial counter block: the same 16 bytes.
    static Block KEY;
    static Block IV;
    static void setContentKey(const Block& key);

    // The command line without the program name.
    static void main(const std::vector<std::string>& args);
    static void encryptXJV(const std::string& file, const std::optional<std::string>& thumbnail);
    static void decryptXJV(const std::string& container, const std::string& extension);

    // The path made absolute, with its last extension replaced: the name of
    // a file of the same run beside it. Throws when the path has no name.
    static std::string replaceExtensionInPath(const std::string& path, const std::string& extension);
    static void encryptFile(const std::string& source, const std::string& target);
    static std::vector<std::uint8_t> decryptFile(const Block& key, const Block& iv, const std::string& source);
    static bool isBase64Encoded(const std::vector<std::uint8_t>& bytes);
    static std::vector<std::uint8_t> decodeBytes(const std::vector<std::uint8_t>& bytes);
    static void packToXjv(const std::string& container, const std::string& dataFile,
                          const std::optional<std::string>& thumbnail);
    static void unpackXjv(const std::string& container);

    // Against the working directory; "." and ".." stay as written, repeated
    // and trailing slashes go.
    static std::string absolutePath(const std::string& path);
    // The last element of a path ("" for the root folder).
    static std::string fileName(const std::string& path);
    // A name cut before its last dot, unless that dot is its first character.
    static std::string stemOf(const std::string& name);
};

} // namespace xjv
