#pragma once

#include <functional>
#include <string>
#include <vector>

namespace xjv {

// Files that a run has done with. They are never deleted at once, only
// registered; removeAll() deletes them when the process ends, in the reverse
// order of registration, passing over those that are gone or cannot be
// deleted.
class RemovalList {
public:
    using Remover = std::function<void(const std::string&)>;

    static void registerFile(const std::string& path);
    static const std::vector<std::string>& registered();
    // Deletes (by default with unlink, so a directory is never taken) and
    // empties the list.
    static void removeAll(const Remover& remover = {});

private:
    static std::vector<std::string>& list();
};

} // namespace xjv
