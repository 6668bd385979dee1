#include "fs/path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvarin {
namespace {

// A path splits at its last "/" into the folder that holds it and its name.
TEST(Paths, SplitAtTheLastSlashIntoFolderAndName) {
  struct Case {
    std::string path, folder, name;
  } cases[] = {
      {"/Library/Managed Preferences/com.brimol.mdm-kelvarin.plist", "/Library/Managed Preferences",
       "com.brimol.mdm-kelvarin.plist"},
      {"/state.json", "/", "state.json"},
      {"state.json", ".", "state.json"},
      {"a/.state.json.tmp-1-2", "a", ".state.json.tmp-1-2"},
      {"/folder/", "/folder", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(NameOf(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace kelvarin
