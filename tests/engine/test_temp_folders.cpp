// The tests' temporary folders leave nothing behind: neither the keychain folder the game makes
// beside a folder that served as its documents folder, nor the folders of a death test's child,
// which ends without running a destructor.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(TempFolders, TheKeychainFolderBesideOneGoesWithIt) {
    std::string path;
    {
        testsupport::TempDir documents;
        path = documents.path();
        testsupport::writeFile(path + ".keychain/zelvan10.item", "coins");
        ASSERT_TRUE(fs::exists(path + ".keychain/zelvan10.item"));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".keychain"));
}

// The child dies before its folder's destructor runs: the folder must lie inside the folder the
// program removes when it ends, not in the system's temporary folder beside it.
TEST(TempFoldersDeathTest, AFolderOfAChildThatDiesLiesInTheOneTheProgramRemovesAtItsEnd) {
    GTEST_FLAG_SET(death_test_style, "fast");
    testsupport::TempDir parent;
    const std::string note = parent.file("child.txt");
    EXPECT_DEATH(
        {
            testsupport::TempDir child;
            testsupport::writeFile(note, child.path());
            std::abort();
        },
        "");
    const std::string child = testsupport::readFile(note);
    ASSERT_FALSE(child.empty());
    ASSERT_TRUE(fs::exists(child));
    const char* root = std::getenv("ZELVAN_TEST_TEMP_ROOT");
    ASSERT_NE(root, nullptr);
    std::error_code ec;
    EXPECT_FALSE(fs::equivalent(root, fs::temp_directory_path(), ec)) << root;
    EXPECT_EQ(fs::path(child).parent_path(), fs::path(root)) << child;
    EXPECT_EQ(fs::path(parent.path()).parent_path(), fs::path(root)) << parent.path();
}

}  // namespace
