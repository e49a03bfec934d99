/*
 * Frees the old spectrogram block before allocating the next, so both never coexist.
 */
#include "acquisition/measurement_buffers.h"

void MeasurementBuffers::AllocateSpectrogram(std::size_t bytes) {
  std::vector<std::uint8_t>().swap(spectrogram);
  spectrogram.assign(bytes, 0);
}

void MeasurementBuffers::ReleaseSpectrogram() { std::vector<std::uint8_t>().swap(spectrogram); }
