/*
 * Checks that registered files are deleted in reverse order, and that ToolProcess::guarded removes
 * them whether its callback returns or throws. RemovalList is used through static calls, so its
 * list is shared between tests and leftovers of one would show up in the next. guarded turns the
 * outcome of the callback into an exit status.
 */
#include "xjvtool/RemovalList.h"
#include "xjvtool/ToolProcess.h"

#include "XjvTestUtil.h"

#include <gtest/gtest.h>

#include <new>

using xjv::RemovalList;
using xjv::ToolProcess;

namespace {

TEST(RemovalList, RemovesInReverseOrderAndEmpties)
{
    RemovalList::registerFile("a");
    RemovalList::registerFile("b");
    RemovalList::registerFile("c");
    std::vector<std::string> order;
    RemovalList::removeAll([&](const std::string& p) { order.push_back(p); });
    EXPECT_EQ(order, (std::vector<std::string> { "c", "b", "a" }));
    EXPECT_TRUE(RemovalList::registered().empty());
}

TEST(RemovalList, PassesOverMissingFilesAndNeverTakesFolders)
{
    xjvtest::ScratchDir dir;
    dir.write("present", "x");
    std::filesystem::create_directory(dir.path() / "folder");
    RemovalList::registerFile(dir.file("present"));
    RemovalList::registerFile(dir.file("gone"));
    RemovalList::registerFile(dir.file("folder"));
    RemovalList::registerFile(dir.file("present")); // twice: the second pass finds it gone
    // Taken last to first: the second "present" is deleted, the folder is kept, and "gone" and the
    // first "present" are passed over without an error.
    RemovalList::removeAll();
    EXPECT_EQ(dir.names(), (std::vector<std::string> { "folder" }));
}

TEST(ToolProcess, RegisteredFilesGoAlsoAfterAnUnhandledError)
{
    xjvtest::ScratchDir dir;
    struct Case {
        const char* what;
        std::function<void()> fail;
        int status;
    };
    // An int is no std::exception, so a handler for that class alone would let the last case
    // escape from guarded.
    const std::vector<Case> cases {
        { "returns", [] {}, 0 },
        { "out of memory", [] { throw std::bad_alloc(); }, ToolProcess::kUnhandledError },
        { "other error", [] { throw std::runtime_error("boom"); }, ToolProcess::kUnhandledError },
        { "not an exception", [] { throw 42; }, ToolProcess::kUnhandledError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("one", "1");
        dir.write("two", "2");
        const int status = ToolProcess::guarded([&] {
            RemovalList::registerFile(dir.file("one"));
            RemovalList::registerFile(dir.file("two"));
            c.fail();
        });
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(dir.names().empty());
        EXPECT_TRUE(RemovalList::registered().empty());
    }
}

} // namespace
