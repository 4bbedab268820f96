/*
 * Tests the name rules of driver/paths. These cover the output folder a recording gets, the
 * case-insensitive .wav suffix test, and which names a run replaces in a recording folder,
 * depending on whether it writes the mixture. All inputs are plain strings or a given NameKind, so
 * no files are made.
 */
#include "driver/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace speech::driver {
namespace {

// The folder is the output root joined with the input's file name minus its last extension.
// meeting.a.WAV gives meeting.a, a trailing slash on the root is not doubled, and an empty root
// yields the bare stem. A leading-dot name like .wav keeps its whole name.
TEST(DriverPaths, RecordingFolderIsNamedAfterTheStem) {
  EXPECT_EQ(recording_folder("out", "in/meeting.a.WAV"), "out/meeting.a");
  EXPECT_EQ(recording_folder("out/", "/abs/.wav"), "out/.wav");
  EXPECT_EQ(recording_folder("", "x.wav"), "x");
  EXPECT_EQ(recording_folder("out", "in.d/noext"), "out/noext");
}

// Only a final .wav in any letter case counts, so .wav alone passes, while a bare "wav", a later
// .txt and an empty name fail.
TEST(DriverPaths, WavSuffixInAnyCase) {
  for (const char* name : {"a.wav", "a.WAV", "b.WaV", ".wav"}) EXPECT_TRUE(has_wav_suffix(name)) << name;
  for (const char* name : {"a.wave", "wav", "a.wav.txt", "a_wav", ""}) EXPECT_FALSE(has_wav_suffix(name)) << name;
}

TEST(DriverPaths, WhatARunReplacesOrRemovesInAFolder) {
  const struct {
    std::string name;
    bool with_mixture, without;
  } cases[] = {
      {"mix.wav", true, false},
      {"main_speaker_0.wav", true, true},
      {"other_speaker_12.wav", true, true},
      // The log is written through, never replaced.
      {"log.txt", false, false},
      // The hidden temporaries of the wav files, never of the log.
      {".mix.wav.~writing~Ab3dEf", true, false},
      {".main_speaker_0.wav.~writing~x1Y2z3", true, true},
      {".log.txt.~writing~Ab3dEf", false, false},
      // Look-alikes, and a user's own hidden files beside the results.
      {".mix.wav.~writing~Ab3dE", false, false},
      {".mix.wav.~writing~Ab3-Ef", false, false},
      {"mix.wav.~writing~Ab3dEf", false, false},
      {".mix.wav.backup", false, false},
      {".main_speaker_0.wav.edited", false, false},
      {"MIX.WAV", false, false},
      {"main_speaker_0.wav.bak", false, false},
      {"notes.txt", false, false},
  };
  // Every name is tried as a regular file. The third argument says whether the run writes the
  // mixture, and only then are mix.wav and its temporary replaced, while the speaker streams are
  // replaced either way.
  for (const auto& c : cases) {
    EXPECT_EQ(is_replaced_in_folder(c.name, common::NameKind::kRegularFile, true), c.with_mixture) << c.name;
    EXPECT_EQ(is_replaced_in_folder(c.name, common::NameKind::kRegularFile, false), c.without) << c.name;
  }
}

}  // namespace
}  // namespace speech::driver
