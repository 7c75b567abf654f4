// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of the twenty PCM formats and the one-line description of any wave format.
#include <array>

#include "wave/RegionalSettings.h"
#include "wave/WaveUtils.h"

namespace {

struct CatalogueEntry {
  TChannelMode channels;
  TSampleRate rate;
  TSampleSize size;
};

// Values 1 to 20 in order: by rate, then sample size, then channel count.
constexpr std::array<CatalogueEntry, 20> kCatalogue{{
    {cmMono, sr8000Hz, sz8Bit},     {cmStereo, sr8000Hz, sz8Bit},   {cmMono, sr8000Hz, sz16Bit},
    {cmStereo, sr8000Hz, sz16Bit},  {cmMono, sr11025Hz, sz8Bit},    {cmStereo, sr11025Hz, sz8Bit},
    {cmMono, sr11025Hz, sz16Bit},   {cmStereo, sr11025Hz, sz16Bit}, {cmMono, sr22050Hz, sz8Bit},
    {cmStereo, sr22050Hz, sz8Bit},  {cmMono, sr22050Hz, sz16Bit},   {cmStereo, sr22050Hz, sz16Bit},
    {cmMono, sr44100Hz, sz8Bit},    {cmStereo, sr44100Hz, sz8Bit},  {cmMono, sr44100Hz, sz16Bit},
    {cmStereo, sr44100Hz, sz16Bit}, {cmMono, sr48000Hz, sz8Bit},    {cmStereo, sr48000Hz, sz8Bit},
    {cmMono, sr48000Hz, sz16Bit},   {cmStereo, sr48000Hz, sz16Bit},
}};

constexpr std::array<uint32_t, 5> kRates{8000, 11025, 22050, 44100, 48000};

const char* const kChannelNames[] = {"Mono", "Stereo"};

// number * numerator / denominator with a 64-bit intermediate product, rounded to nearest.
uint32_t MulDiv(uint32_t number, uint32_t numerator, uint32_t denominator) {
  const uint64_t product = uint64_t{number} * numerator;
  return static_cast<uint32_t>((product + denominator / 2) / denominator);
}

}  // namespace

void FillPCMFormat(WAVEFORMATEX& format, TPCMFormat pcmFormat) {
  if (pcmFormat == nonePCM || pcmFormat > kCatalogue.size()) return;
  const CatalogueEntry& entry = kCatalogue[pcmFormat - 1];
  BuildPCMFormat(format, entry.channels, entry.rate, entry.size);
}

void BuildPCMFormat(WAVEFORMATEX& format, TChannelMode channels, TSampleRate rate,
                    TSampleSize size) {
  // A selector outside its enumeration leaves the record as it was, like FillPCMFormat does.
  if (channels > cmStereo || rate >= kRates.size() || size > sz16Bit) return;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels == cmStereo ? 2 : 1;
  format.nSamplesPerSec = kRates[rate];
  format.wBitsPerSample = size == sz16Bit ? 16 : 8;
  format.nBlockAlign = static_cast<uint16_t>(MulDiv(format.nChannels, format.wBitsPerSample, 8));
  format.nAvgBytesPerSec = uint32_t{format.nBlockAlign} * format.nSamplesPerSec;
  format.cbSize = 0;
}

// The rate in kHz with three decimals is exact for every integer rate, so it is formatted with
// integer arithmetic: no floating point, and no dependence on the C library's locale.
std::string DescribeWaveFormat(const WAVEFORMATEX& format) {
  const uint32_t rate = format.nSamplesPerSec;
  const uint32_t thousandths = rate % 1000;
  std::string text = format.wFormatTag == WAVE_FORMAT_PCM ? "PCM " : "";
  text += std::to_string(rate / 1000) + DecimalSeparator();
  text += static_cast<char>('0' + thousandths / 100);
  text += static_cast<char>('0' + thousandths / 10 % 10);
  text += static_cast<char>('0' + thousandths % 10);
  text += " kHz, " + std::to_string(format.wBitsPerSample) + " Bit, ";
  if (format.nChannels == 1 || format.nChannels == 2) {
    text += kChannelNames[format.nChannels - 1];
  } else {
    text += std::to_string(format.nChannels) + " Ch";
  }
  return text;
}
