// SPDX-License-Identifier: GPL-3.0-or-later
// Repairs checked where Linux alone can: Python's wave module reads every repaired file, and a
// disk that fills up (the file size limit) while the pad byte is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "ProgramOutput.h"
#include "RepairRows.h"
#include "TempFolder.h"
#include "wave/WaveRepair.h"

namespace {

using namespace wavetest;

class IndependentRepairReaderTest : public testing::TestWithParam<RepairRow> {
 protected:
  TempFolder dir;
};

TEST_P(IndependentRepairReaderTest, PythonWaveReadsWhatTheRepairSays) {
  const RepairRow& row = GetParam();
  const std::string path = dir.File("take.wav");
  WriteFile(path, row.file);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const TWaveRepairResult result = RepairWaveFile(fd);
  ::close(fd);
  const std::string script =
      "import sys, wave\n"
      "with wave.open(sys.argv[1], \"rb\") as w:\n"
      "    print(w.getnframes(), len(w.readframes(w.getnframes())))\n";
  const uint64_t frames = result.DataBytes / result.Format.nBlockAlign;
  EXPECT_EQ(ProgramOutput({TIRSOLET_PYTHON3, "-c", script, path}),
            std::to_string(frames) + " " + std::to_string(result.DataBytes) + "\n");
}

// The rows whose file comes out as a valid image.
std::vector<RepairRow> RepairedRows() {
  std::vector<RepairRow> rows;
  for (RepairRow& row : Rows())
    if (row.status == S::Repaired || row.status == S::Empty) rows.push_back(std::move(row));
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Files, IndependentRepairReaderTest, testing::ValuesIn(RepairedRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// An odd count needs a pad byte behind the samples; on a full disk the file cannot grow by it,
// and the last sample is given up instead.
TEST(RepairFailureTest, PadByteThatDoesNotFitGivesUpTheLastBlock) {
  TempFolder dir;
  const std::string path = dir.File("odd.wav");
  const WAVEFORMATEX mono8 = Catalogue(Mono8Bit8000Hz);
  WriteFile(path, Cat({Header(mono8, 0, 0), Samples(8001)}));
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TWaveRepairResult result;
  {
    TFileSizeLimit full(46 + 8001);
    result = RepairWaveFile(fd);
  }
  ::close(fd);
  EXPECT_EQ(int(result.Status), int(S::Repaired)) << result.Message;
  EXPECT_EQ(result.DataBytes, 8000u);
  EXPECT_NE(result.Message.find(std::strerror(EFBIG)), std::string::npos) << result.Message;
  EXPECT_EQ(ReadBack(path), Finished(mono8, Samples(8000)));
}

}  // namespace
