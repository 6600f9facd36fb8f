/*
 * Keeps the paths in one function-local static list, created on first use; registerFile() appends
 * to it and removeAll() drains it.
 */
#include "xjvtool/RemovalList.h"

#include <unistd.h>

namespace xjv {

std::vector<std::string>& RemovalList::list()
{
    static std::vector<std::string> files;
    return files;
}

void RemovalList::registerFile(const std::string& path)
{
    list().push_back(path);
}

const std::vector<std::string>& RemovalList::registered()
{
    return list();
}

void RemovalList::removeAll(const Remover& remover)
{
    std::vector<std::string> files;
    // Emptied before the loop, so a path that remover registers waits for a later call.
    files.swap(list());
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (remover)
            remover(*it);
        else
            ::unlink(it->c_str());
    }
}

} // namespace xjv
