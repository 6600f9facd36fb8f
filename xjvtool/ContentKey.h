#pragma once

#include "xjvtool/ContentCipher.h"

#include <string>

namespace xjv {

// The content key is a setting of the tool: the file "xjvtool.key" beside
// its executable, holding exactly 16 printable ASCII characters (one
// trailing line break is tolerated). Its bytes are the AES key and the
// initial counter block. Error texts name the file, never its content.
class ContentKey {
public:
    static constexpr const char* kFileName = "xjvtool.key";

    // The key file's path in the folder of the running executable.
    static std::string pathBesideExecutable();
    // Reads and checks the key; false with a one-line reason otherwise.
    static bool load(const std::string& path, ContentCipher::Block& key, std::string& error);
};

} // namespace xjv
