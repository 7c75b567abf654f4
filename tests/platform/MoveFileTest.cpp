// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a finished recording to its chosen name within one filesystem, and that a failure leaves
// both names as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "TempFolder.h"
#include "platform/MoveFile.h"
#include "platform/Umask.h"

namespace {

namespace fs = std::filesystem;
using namespace tirsolet::platform;

unsigned Permissions(const std::string& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all);
}

TEST(MoveFile, WithinAFilesystemItReplacesTheTarget) {
  TempFolder dir;
  WriteWholeFile(dir / "1.wav", "recording");
  fs::permissions(dir / "1.wav", fs::perms::owner_read | fs::perms::owner_write);
  WriteWholeFile(dir / "target.wav", "old");

  const TMoveResult result = MoveFileTo(dir / "1.wav", dir / "target.wav");
  EXPECT_TRUE(result.Moved);
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(ReadWholeFile(dir / "target.wav"), "recording");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"target.wav"});
  // The saved file gets the user's usual permissions, not those of the private recording.
  EXPECT_EQ(Permissions(dir / "target.wav"), UsualFileMode());
  EXPECT_TRUE(PathExists(dir / "target.wav"));
  EXPECT_FALSE(PathExists(dir / "1.wav"));
}

TEST(MoveFile, AFailureLeavesSourceAndTargetAsTheyWere) {
  TempFolder dir;
  WriteWholeFile(dir / "1.wav", "recording");
  fs::create_directory(dir / "folder");
  WriteWholeFile(dir / "folder/inside", "kept");

  for (const std::string& target : {dir / "missing/x.wav", dir / "folder"}) {
    const TMoveResult result = MoveFileTo(dir / "1.wav", target);
    EXPECT_FALSE(result.Moved) << target;
    EXPECT_NE(result.Error.find(target), std::string::npos) << result.Error;
    EXPECT_EQ(ReadWholeFile(dir / "1.wav"), "recording");
  }
  EXPECT_EQ(ReadWholeFile(dir / "folder/inside"), "kept");
  // A missing source is said as such.
  const TMoveResult missing = MoveFileTo(dir / "none.wav", dir / "x.wav");
  EXPECT_FALSE(missing.Moved);
  EXPECT_NE(missing.Error.find(dir / "none.wav"), std::string::npos) << missing.Error;
}

}  // namespace
