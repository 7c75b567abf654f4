// SPDX-License-Identifier: GPL-3.0-or-later
// Repairing unfinished recordings: files as a killed recorder leaves them, and files that are not
// ours, which must come out untouched.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "RepairRows.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "wave/WaveRepair.h"

namespace {

using namespace wavetest;
using tirsolet::platform::OpenFile;
using tirsolet::platform::TFileDescriptor;

// Writes each row's bytes to a fresh file, runs RepairWaveFile on an open descriptor, then closes
// it and reads the file back to compare with the row. Rows() supplies the cases, one test for
// each. A separate test passes a descriptor that cannot write and one that is not open at all.
class RepairTest : public testing::TestWithParam<RepairRow> {
 protected:
  TempFolder dir;
};

TEST_P(RepairTest, RepairsOurOrphansAndLeavesEverythingElseAlone) {
  const RepairRow& row = GetParam();
  const std::string path = dir.File("take.wav");
  WriteFile(path, row.file);
  TFileDescriptor fd(OpenFile(path, O_RDWR));
  ASSERT_TRUE(fd.IsOpen());
  const TWaveRepairResult result = RepairWaveFile(fd.Get());
  fd.Close();

  EXPECT_EQ(int(result.Status), int(row.status)) << result.Message;
  EXPECT_FALSE(result.Message.empty());
  const Bytes after = ReadBack(path);
  // A row without repaired bytes expects its own input back, byte for byte, and Changed must then
  // be false.
  EXPECT_EQ(after, row.repaired.value_or(row.file));
  EXPECT_EQ(result.Changed, row.repaired.has_value());
  // The checks below index into the header, so they run only for outcomes that leave one.
  if (row.status != S::Repaired && row.status != S::Empty) return;

  EXPECT_EQ(result.DurationMs, row.durationMs);
  // Joins three little-endian bytes, so a row's data size must stay below 16 MiB: B8 0B 00 gives
  // 3000.
  EXPECT_EQ(result.DataBytes, uint64_t(after[42] | after[43] << 8 | after[44] << 16));
  EXPECT_EQ(std::memcmp(&result.Format, after.data() + 20, 16), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, RepairTest, testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepairFailureTest, FileThatCannotBeWrittenIsReportedAndLeftAsItWas) {
  TempFolder dir;
  const std::string path = dir.File("orphan.wav");
  const Bytes orphan = Cat({Header(Catalogue(Mono16bit8000Hz), 0, 0), Samples(3000)});
  WriteFile(path, orphan);
  // Opening read-only succeeds, so the failure comes from the repair's own write, as EBADF.
  TFileDescriptor fd(OpenFile(path, O_RDONLY));
  ASSERT_TRUE(fd.IsOpen());
  const TWaveRepairResult result = RepairWaveFile(fd.Get());
  fd.Close();
  EXPECT_EQ(int(result.Status), int(S::IoError));
  EXPECT_EQ(result.Error, EBADF);
  EXPECT_NE(result.Message.find(std::strerror(EBADF)), std::string::npos) << result.Message;
  EXPECT_FALSE(result.Changed);
  EXPECT_EQ(ReadBack(path), orphan);

  EXPECT_EQ(int(RepairWaveFile(-1).Status), int(S::IoError));
}

}  // namespace
