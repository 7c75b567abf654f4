// SPDX-License-Identifier: GPL-3.0-or-later
// Tones in recorded audio: for tests that record a known signal (a tone, or steps of tones one
// after the other) and look at what the recording holds of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wave/WaveUtils.h"

// The first channel of PCM bytes as samples in -1..1.
std::vector<double> FirstChannel(const std::vector<uint8_t>& bytes, const WAVEFORMATEX& format);

// Power of one frequency in the samples (Goertzel's recurrence).
double Power(const std::vector<double>& samples, double rate, double hz);

double Peak(const std::vector<double>& samples);

// The tone heard in each 10 ms of the samples: the one of `candidates` that carries most of the
// window's energy, or 0 where all is quiet (a peak under 0.05) or no candidate does (a click,
// a gap, two tones in one window).
std::vector<double> TonesPer10Ms(const std::vector<double>& samples, double rate,
                                 const std::vector<double>& candidates);

// One tone heard without a break: the windows of TonesPer10Ms in which it is heard, from the
// first to the last, across a few windows of none (where one tone gives way to the next).
struct TToneRun {
  double Hz = 0;
  double StartMs = 0;
  double LengthMs = 0;
};
std::vector<TToneRun> ToneRuns(const std::vector<double>& tonesPer10Ms);

// Whether `runs` hold steps of `stepMs` each that go through `cycle` in order, over and over, as
// a player of such steps gives them: "" when every step is there, in order and whole (within
// `toleranceMs`; the first and the last run may be cut by the start and the end of the
// recording), else the first step that is not, and where.
std::string CheckSteps(const std::vector<TToneRun>& runs, const std::vector<double>& cycle,
                       double stepMs, double toleranceMs);
