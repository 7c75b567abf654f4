// SPDX-License-Identifier: GPL-3.0-or-later
// The device base: buffer settings and sizes, position conversion, the header pool, the level
// event's conditions and the exception hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "CaptureTestKit.h"

namespace {

// One write to the buffer length and the value read back after it. Both are 16-bit, so 65535 is
// the top of the range.
struct TLengthCase {
  uint16_t Written;
  uint16_t Stored;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of its type;
// without it a failing case is shown as raw bytes.
void PrintTo(const TLengthCase& c, std::ostream* os) { *os << c.Written << " -> " << c.Stored; }

class BufferLengthTest : public testing::TestWithParam<TLengthCase> {};

// The setter has a floor of ten: 0 and 9 both read back as 10, while 10 and 11 pass unchanged. No
// device is opened, so the rule holds at the setter and not just at open.
TEST_P(BufferLengthTest, ValuesBelowTenAreRaised) {
  TRig rig;
  rig.Recorder->SetBufferLength(GetParam().Written);
  EXPECT_EQ(rig.Recorder->BufferLength(), GetParam().Stored);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BufferLengthTest,
                         testing::Values(TLengthCase{0, 10}, TLengthCase{9, 10},
                                         TLengthCase{10, 10}, TLengthCase{11, 11},
                                         TLengthCase{65535, 65535}));

TEST(WaveIOSettings, DefaultsAndClosedChangesOnlyStore) {
  TRig rig;
  TTestRecorder& r = *rig.Recorder;
  EXPECT_EQ(r.BufferLength(), 1000);
  EXPECT_EQ(r.BufferCount(), 2);
  EXPECT_EQ(r.PCMFormat(), Mono16bit8000Hz);
  EXPECT_EQ(r.DeviceID(), WAVE_MAPPER);
  EXPECT_EQ(r.CalcBufferSize(), 0u);  // no format before the first open
  // Unlike the length, a count of zero has no floor and is stored as it is.
  r.SetBufferCount(0);
  r.SetBufferLength(250);
  EXPECT_EQ(r.BufferCount(), 0);
  EXPECT_EQ(r.BufferLength(), 250);
  // With the device closed the setters must neither build headers nor call the driver; the empty
  // log below shows the latter.
  EXPECT_EQ(r.HeaderCount(), 0);
  EXPECT_TRUE(rig.Driver->Log().empty());
}

// Bytes is Length times the byte rate of Format, divided by 1000 and fitted to whole sample
// blocks.
struct TSizeCase {
  TPCMFormat Format;
  uint16_t Length;
  uint32_t Bytes;
};

void PrintTo(const TSizeCase& c, std::ostream* os) {
  *os << "format " << int(c.Format) << ", " << c.Length << " ms -> " << c.Bytes << " bytes";
}

class CalcBufferSizeTest : public testing::TestWithParam<TSizeCase> {};

TEST_P(CalcBufferSizeTest, RoundsAndRaisesToWholeBlocks) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  rig.Recorder->SetPCMFormat(GetParam().Format);
  rig.Recorder->SetBufferLength(GetParam().Length);
  // The device has to be open here, because the size is computed from the format that opening
  // fills in; before that it is 0.
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  EXPECT_EQ(rig.Recorder->CalcBufferSize(), GetParam().Bytes);
  // The headers are allocated while the open notification is handled, so FHeaders stays empty
  // until this pump.
  rig.Pump();
  ASSERT_EQ(rig.Recorder->HeaderCount(), 2);
  EXPECT_EQ(rig.Recorder->FHeaders[0]->dwBufferLength, GetParam().Bytes);
  EXPECT_TRUE(rig.Recorder->StopRecording());
}

// Mono8bit11025Hz at 10 ms is 110.25 bytes and becomes 110. Stereo16bit11025Hz at 10 ms is 441
// bytes, which is no multiple of its 4-byte block, and is raised to 444. The last case is 192
// bytes per ms times 65535, the longest length that can be set.
INSTANTIATE_TEST_SUITE_P(Examples, CalcBufferSizeTest,
                         testing::Values(TSizeCase{Mono16bit8000Hz, 1000, 16000},
                                         TSizeCase{Stereo16bit44100Hz, 1000, 176400},
                                         TSizeCase{Mono8bit11025Hz, 10, 110},
                                         TSizeCase{Stereo16bit11025Hz, 10, 444},
                                         TSizeCase{Stereo16bit48000Hz, 65535, 12582720}));

struct TTimeCase {
  // Also used as the suffix of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* Name;
  MMTIME Time;
  uint32_t Milliseconds;
};

void PrintTo(const TTimeCase& c, std::ostream* os) {
  *os << c.Name << " -> " << c.Milliseconds << " ms";
}

// MMTIME is a tagged union: wType tells which member of u is valid. These builders set both
// together, so a case cannot pair a tag with the wrong member.
MMTIME Ms(uint32_t v) {
  MMTIME t{};
  t.wType = TIME_MS;
  t.u.ms = v;
  return t;
}
MMTIME Samples(uint32_t v) {
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  t.u.sample = v;
  return t;
}
MMTIME Bytes(uint32_t v) {
  MMTIME t{};
  t.wType = TIME_BYTES;
  t.u.cb = v;
  return t;
}
MMTIME Smpte(uint8_t h, uint8_t m, uint8_t s, uint8_t f) {
  MMTIME t{};
  t.wType = TIME_SMPTE;
  t.u.smpte.hour = h;
  t.u.smpte.min = m;
  t.u.smpte.sec = s;
  t.u.smpte.frame = f;
  return t;
}
// The payload is nonzero on purpose of the check: a result of 0 then comes from the unconverted
// type and not from an empty value.
MMTIME Other(uint32_t type) {
  MMTIME t{};
  t.wType = type;
  t.u.ticks = 12345;
  return t;
}

class TimeToMillisecondsTest : public testing::TestWithParam<TTimeCase> {};

// Converted with Mono16bit8000Hz: 8000 samples and 16000 bytes per second.
TEST_P(TimeToMillisecondsTest, ConvertsWithTheRecordingFormat) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  // Opening fills in the sample and byte rates that the conversion divides by.
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  EXPECT_EQ(rig.Recorder->TimeToMilliseconds(GetParam().Time), GetParam().Milliseconds);
  rig.Recorder->StopRecording();
}

// At 8000 samples per second, 3 samples are 0.375 ms and give 0, while 4 are 0.5 ms and give 1.
// 0xF0000000 bytes at 16 per ms are 251658240 ms, a value that is lost if the bytes are read as
// signed or multiplied by 1000 in 32 bits. The SMPTE case is 3600 + 120 + 3 seconds; its 10 frames
// are ignored.
INSTANTIATE_TEST_SUITE_P(
    Types, TimeToMillisecondsTest,
    testing::Values(TTimeCase{"Ms", Ms(4321), 4321}, TTimeCase{"Samples", Samples(8000), 1000},
                    TTimeCase{"SamplesRounded", Samples(3), 0},
                    TTimeCase{"SamplesHalfUp", Samples(4), 1},
                    TTimeCase{"Bytes", Bytes(24000), 1500},
                    TTimeCase{"BytesPastTwoGiB", Bytes(0xF0000000u), 251658240},
                    TTimeCase{"Smpte", Smpte(1, 2, 3, 10), 3723000},
                    TTimeCase{"Midi", Other(TIME_MIDI), 0},
                    TTimeCase{"Ticks", Other(TIME_TICKS), 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(WaveIOTime, RatesOfZeroGiveZero) {
  TRig rig;  // never opened: the format is all zero
  EXPECT_EQ(rig.Recorder->TimeToMilliseconds(Samples(8000)), 0u);
  EXPECT_EQ(rig.Recorder->TimeToMilliseconds(Bytes(8000)), 0u);
}

// Follows one header through its life: allocated, reused at the same size, switched to a caller's
// block, and released. The pointer is passed by reference, so ReallocHeader can both create the
// header and set it back to null.
TEST(WaveIOHeaders, ReallocHeaderKeepsOwnBlocksAndNeverTouchesForeignOnes) {
  TRig rig;
  TTestRecorder& r = *rig.Recorder;
  PWaveHdr none = nullptr;
  EXPECT_TRUE(r.ReallocHeader(none, 0));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(r.HeaderCount(), 0);

  PWaveHdr h = nullptr;
  ASSERT_TRUE(r.ReallocHeader(h, 100));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(r.HeaderCount(), 1);
  EXPECT_EQ(h->dwBufferLength, 100u);
  char* block = h->lpData;
  // Set by hand to pose as a header the driver has prepared.
  h->dwFlags = WHDR_PREPARED;
  ASSERT_TRUE(r.ReallocHeader(h, 100));
  EXPECT_EQ(h->lpData, block);  // same size: the block is kept
  EXPECT_EQ(h->dwFlags, 0u);    // and the header must be prepared again

  // A caller's block replaces the device's own (which is freed) and stays the caller's.
  char* external = static_cast<char*>(std::malloc(64));
  ASSERT_TRUE(r.ReallocHeader(h, 64, external));
  EXPECT_EQ(h->lpData, external);
  // dwUser is zero while the block belongs to the caller, which is how the header records that it
  // must not free it.
  EXPECT_EQ(h->dwUser, 0u);
  // Size zero releases the header itself and takes it out of the count.
  ASSERT_TRUE(r.ReallocHeader(h, 0));
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(r.HeaderCount(), 0);
  std::free(external);  // still the caller's: freeing it twice would fail under the sanitizer
}

TEST(WaveIOLevel, NonPcmFormatNeverFiresOnLevel) {
  TMemoryStream stream;
  TRig rig;
  // Accepts whatever format is asked for, so the simulated driver does not turn the float format
  // down.
  rig.Driver->SetFormatFilter([](const WAVEFORMATEX&) { return true; });
  // Static because the handler below hands out its address, which has to stay valid after the
  // handler returns. One second is 8000 blocks of 4 bytes, or 32000 bytes.
  static WAVEFORMATEX floatFormat{3, 1, 8000, 32000, 4, 32, 0};
  // With nonePCM there is no built-in format to use, so OnFormat supplies it.
  rig.Recorder->SetPCMFormat(nonePCM);
  rig.Recorder->OnFormat = [](TObject*, PWaveFormatEx& format, bool& freeIt) {
    format = &floatFormat;
    // The format is not heap memory, so the device must not free it.
    freeIt = false;
  };
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  rig.Pump();
  // Exactly one buffer of the default 1000 ms, so a data notification is certain to be handled.
  rig.ProduceAndPump(32000);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  // Even the closing level of zero is left out for such a format, while the deactivation below
  // still comes.
  EXPECT_TRUE(rig.LogOnly({"OnLevel"}).empty());
  EXPECT_EQ(rig.Deactivations, 1);
  WaveImage image = ReadWaveImage(stream.Bytes());
  ASSERT_TRUE(image.Valid) << image.Problem;
  EXPECT_EQ(image.Format.wFormatTag, 3);
  EXPECT_EQ(image.Data.size(), 32000u);
}

// Records what reaches the application exception hook. The hook is global and its lambda captures
// this fixture, so it must be removed before the fixture goes away.
class ExceptionHookTest : public testing::Test {
 protected:
  void SetUp() override {
    SetApplicationExceptionHandler([this](TObject* Sender, const std::exception& E) {
      Senders.push_back(Sender);
      Messages.push_back(E.what());
    });
  }
  void TearDown() override { SetApplicationExceptionHandler(nullptr); }
  std::vector<TObject*> Senders;
  std::vector<std::string> Messages;
};

TEST_F(ExceptionHookTest, HandlerExceptionsInNotificationsGoToTheHookOnly) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  rig.Recorder->OnActivate = [](TObject*) { throw std::runtime_error("activate failed"); };
  // An int is not a std::exception, so it takes the catch-all path and arrives at the hook as
  // "Unknown exception".
  rig.Recorder->OnLevel = [](TObject*, int32_t) { throw 42; };
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  EXPECT_NO_THROW(rig.Pump());
  EXPECT_NO_THROW(rig.ProduceAndPump(16000));
  // Closing raises one more level event, which would throw again and add a third message.
  rig.Recorder->OnLevel = nullptr;
  ASSERT_TRUE(rig.Recorder->StopRecording());
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0], "activate failed");
  EXPECT_EQ(Messages[1], "Unknown exception");
  EXPECT_EQ(Senders[0], rig.Recorder.get());
  // The buffer whose level handler threw was still written.
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data.size(), 16000u);
}

}  // namespace
