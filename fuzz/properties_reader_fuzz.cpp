// Any bytes as a configuration file: the reader and the applying of its
// values must never crash, and a canonical rewrite must read back the same.

#include "helpers/Config.h"
#include "helpers/Properties.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const QMap<QString, QString> props = parseProperties(text);
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        propertyBool(it.value());
        propertyInt(it.value());
    }
    Config& config = Config::instance();
    config.resetToDefaults();
    config.applyFile(props);
    // What the file writer produces reads back unchanged.
    const auto entries = config.toFileEntries();
    const QMap<QString, QString> again = parseProperties(propertiesToString(entries));
    for (const auto& [key, value] : entries) {
        if (value != value.trimmed()) // the reader trims; a continued line may end in blanks
            continue;
        if (again.value(key) != value)
            std::abort();
    }
    return 0;
}
