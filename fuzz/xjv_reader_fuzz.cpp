// Feeds arbitrary bytes to the container reader the way "decrypt" reads a
// container: front to back, stopping at a directory entry, passing over
// "thumbnail", reading every other entry to its end; then the Base64 test
// on what came out. Malformed input must end in an XjvError, never in a
// crash, a hang or a read out of bounds.
#include "xjvtool/Base64.h"
#include "xjvtool/ByteSource.h"
#include "xjvtool/XjvError.h"
#include "xjvtool/ZipStreamReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    xjv::MemorySource source(data, size);
    xjv::ZipStreamReader reader(source);
    xjv::ZipStreamReader::Entry entry;
    std::vector<std::uint8_t> last;
    std::uint8_t buf[8192];
    try {
        while (reader.nextEntry(entry)) {
            if (entry.isDirectory())
                break;
            if (entry.name == "thumbnail") {
                reader.skipEntry();
                continue;
            }
            last.clear();
            for (std::size_t n; (n = reader.read(buf, sizeof buf)) > 0;) {
                // Output beyond what any archive of this size can hold is a
                // reader fault; deflate expands at most about 1032 times.
                if (last.size() + n > (size + 64) * 1040)
                    __builtin_trap();
                last.insert(last.end(), buf, buf + n);
            }
        }
    } catch (const xjv::XjvError&) {
        return 0;
    }
    (void)xjv::Base64::isEncoded(last.data(), last.size());
    (void)xjv::Base64::tryDecode(data, size);
    return 0;
}
