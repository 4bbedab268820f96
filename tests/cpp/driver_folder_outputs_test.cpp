/*
 * Tests is_folder_output, which decides from a file name alone whether it belongs to a FolderFiles
 * kind: kMixture, kMixtureAndLog or kLog. Each row gives one name and its expected answer for all
 * three kinds.
 */
#include "driver/folder_outputs.h"

#include <gtest/gtest.h>

#include <string>

namespace speech::driver {
namespace {

// Per the rows, speaker streams belong to every kind, mix.wav only to the mixture kinds, and
// log.txt only to the log kinds. A temporary needs the leading dot and a six-character tail of
// letters and digits, and the log's temporary matches none. Case matters: MIX.WAV fails.
TEST(FolderOutputs, WhatEachKindOfFolderWritesOrRemoves) {
  const struct {
    std::string name;
    bool mixture, mixture_and_log, log;
  } cases[] = {
      {"mix.wav", true, true, false},
      {"log.txt", false, true, true},
      {"main_speaker_0.wav", true, true, true},
      {"other_speaker_12.wav", true, true, true},
      // The hidden temporaries of the wav files, never of the log.
      {".mix.wav.~writing~Ab3dEf", true, true, false},
      {".main_speaker_0.wav.~writing~x1Y2z3", true, true, true},
      {".log.txt.~writing~Ab3dEf", false, false, false},
      // Look-alikes, and a user's own hidden files beside the results.
      {".mix.wav.~writing~Ab3dE", false, false, false},
      {".mix.wav.~writing~Ab3-Ef", false, false, false},
      {"mix.wav.~writing~Ab3dEf", false, false, false},
      {".mix.wav.backup", false, false, false},
      {".main_speaker_0.wav.edited", false, false, false},
      {"MIX.WAV", false, false, false},
      {"main_speaker_0.wav.bak", false, false, false},
      {"notes.txt", false, false, false},
  };
  // Every row runs in one test, so << c.name tags each failure with the row's file name.
  for (const auto& c : cases) {
    EXPECT_EQ(is_folder_output(c.name, FolderFiles::kMixture), c.mixture) << c.name;
    EXPECT_EQ(is_folder_output(c.name, FolderFiles::kMixtureAndLog), c.mixture_and_log) << c.name;
    EXPECT_EQ(is_folder_output(c.name, FolderFiles::kLog), c.log) << c.name;
  }
}

}  // namespace
}  // namespace speech::driver
