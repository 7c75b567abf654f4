// SPDX-License-Identifier: GPL-3.0-or-later
// The file of a recording in progress as every system makes it: its exclusive creation under a
// drawn name, the wider ranges when the usual names are taken, the errors, and that a recording
// held by a running program is never taken for an interrupted one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Files.h"
#include "PlatformFiles.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/InProgressFile.h"

namespace {

namespace fs = std::filesystem;
using namespace tirsolet::platform;

using platformtest::Draws;

TEST(InProgressFile, IsCreatedUnderTheDrawnName) {
  TempFolder dir;
  const TLockedFile file = CreateInProgressFile(dir.Path(), Draws({537}));
  EXPECT_EQ(fs::path(file.Path), fs::path(dir / "537.wav"));
  EXPECT_TRUE(file.Fd.IsOpen());
  EXPECT_TRUE(fs::is_regular_file(file.Path));
  EXPECT_EQ(fs::path(CreateInProgressFile(dir.Path() + "/", Draws({0})).Path),
            fs::path(dir / "0.wav"));
}

TEST(InProgressFile, TheDrawCoversZeroToNineHundredNinetyNine) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 20000; ++i) {
    const uint64_t n = DrawInProgressNumber();
    ASSERT_LE(n, 999u);
    seen.insert(n);
  }
  EXPECT_GT(seen.size(), 900u);
}

// A file left under a drawn name: the name is drawn again, and the file is neither opened for
// writing nor emptied.
TEST(InProgressFile, ATakenNameIsDrawnAgain) {
  TempFolder dir;
  WriteWholeFile(dir / "5.wav", "de otro programa");
  EXPECT_EQ(fs::path(CreateInProgressFile(dir.Path(), Draws({5, 8})).Path),
            fs::path(dir / "8.wav"));
  EXPECT_EQ(ReadWholeFile(dir / "5.wav"), "de otro programa");
}

TEST(InProgressFile, FailuresSayWhereAndWhy) {
  TempFolder dir;
  try {
    CreateInProgressFile(dir / "missing", Draws({1}));
    ADD_FAILURE() << "a missing folder must fail";
  } catch (const EInProgressFileError& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find(dir / "missing"), std::string::npos) << what;
    EXPECT_NE(what.find("1.wav"), std::string::npos) << what;
  }
  // Every draw taken: bounded tries, then an error naming the folder.
  WriteWholeFile(dir / "3.wav", "");
  try {
    CreateInProgressFile(dir.Path(), Draws({3}));
    ADD_FAILURE() << "an endless run of taken names must end";
  } catch (const EInProgressFileError& error) {
    EXPECT_NE(std::string(error.what()).find(dir.Path()), std::string::npos);
  }
}

// Every name of the usual range taken (junk left in the folder): a name is found all the same,
// from a wider range, and nothing that was there is touched.
TEST(InProgressFile, ANameIsFoundWhenTheUsualOnesAreAllTaken) {
  TempFolder dir;
  for (int n = 0; n < 1000; ++n) WriteWholeFile(dir / (std::to_string(n) + ".wav"), "junk");
  const TLockedFile file = CreateInProgressFile(dir.Path());
  const std::string name = fs::path(file.Path).filename().string();
  ASSERT_GT(name.size(), 4u);
  EXPECT_GT(std::stoull(name.substr(0, name.size() - 4)), 999u) << name;
  EXPECT_EQ(Names(dir.Path()).size(), 1001u);
  EXPECT_EQ(ReadWholeFile(dir / "999.wav"), "junk");
}

// A recording that a program holds is no orphan; a search holds what it found, so that a second
// one (another instance) finds nothing; once let go, every file is found. A folder is no file.
TEST(InProgressFile, AHeldRecordingIsNoOrphan) {
  TempFolder dir;
  std::optional<TLockedFile> live = CreateInProgressFile(dir.Path(), Draws({1}));
  WriteWholeFile(dir / "2.wav", "left");
  fs::create_directory(dir / "folder");

  std::vector<std::string> unopened;
  std::vector<TLockedFile> orphans = FindOrphans(dir.Path(), &unopened);
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(fs::path(orphans[0].Path), fs::path(dir / "2.wav"));
  EXPECT_TRUE(unopened.empty());
  EXPECT_TRUE(FindOrphans(dir.Path()).empty());

  orphans.clear();
  live.reset();
  EXPECT_EQ(FindOrphans(dir.Path()).size(), 2u);
  EXPECT_TRUE(FindOrphans(dir / "missing").empty());
}

// The name of a held file is known as its own; another file's is not. Removing the name of the
// held file goes; a file that took the name is left as it is.
TEST(InProgressFile, ANameIsTheHeldFilesOnlyWhileItLeadsToIt) {
  TempFolder dir;
  {
    TLockedFile file = CreateInProgressFile(dir.Path(), Draws({7}));
    WriteWholeFile(dir / "other.wav", "de otro");
    EXPECT_TRUE(IsNameOf(file.Path, file.Fd.Get()));
    EXPECT_FALSE(IsNameOf(dir / "other.wav", file.Fd.Get()));
    EXPECT_FALSE(IsNameOf(dir / "missing.wav", file.Fd.Get()));
    EXPECT_FALSE(IsNameOf(dir.Path(), file.Fd.Get()));
    EXPECT_EQ(RemoveNameOf(dir / "other.wav", file.Fd.Get()), 0);
    EXPECT_EQ(ReadWholeFile(dir / "other.wav"), "de otro");
    EXPECT_EQ(RemoveNameOf(file.Path, file.Fd.Get()), 0);
  }
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"other.wav"});
}

TEST(InProgressFile, ACopyIsANewHeldFileWithTheSameBytes) {
  TempFolder dir;
  TLockedFile source = CreateInProgressFile(dir.Path(), Draws({1}));
  ASSERT_EQ(WriteAll(source.Fd.Get(), "recorded", 8), 0);
  const TLockedFile copy = CopyIntoNewInProgressFile(source.Fd.Get(), dir.Path());
  EXPECT_NE(fs::path(copy.Path), fs::path(source.Path));
  // Read through the held descriptor: others may only read a held file when they let it be deleted.
  char bytes[16] = {};
  size_t read = 0;
  ASSERT_EQ(ReadAllAt(copy.Fd.Get(), bytes, sizeof bytes, 0, &read), 0);
  EXPECT_EQ(std::string(bytes, read), "recorded");
  EXPECT_TRUE(IsNameOf(copy.Path, copy.Fd.Get()));
}

}  // namespace
