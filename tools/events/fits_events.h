#pragma once
// Runs the burst detector over FITS spectrograms of one station, as the
// station ran it over their sweeps: the files in the time order of their
// first sweep, sweeps across file boundaries joined, a new program where
// the files' program changes. Every file is untrusted: one that is not a
// spectrogram of this station's format (8-bit pixels, its table of times
// and frequencies, a date) is named and left out. One thread.
#include <filesystem>
#include <string>
#include <vector>

struct FitsEventsRun {
  std::string eventList;              // the event list, as the station writes it
  std::vector<std::string> problems;  // one per file left out: names the file and why
};

FitsEventsRun EventsOfFitsFiles(const std::vector<std::filesystem::path>& files);
