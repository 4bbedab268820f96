#pragma once
// The speaker streams of a recording folder ("main_speaker_<id>.wav",
// "other_speaker_<id>.wav"). Ids start at 0 again for every recording, so a
// folder that an earlier run wrote into would keep that run's streams beside
// the new ones: both drivers clear them before writing. Paths are the file
// system's bytes.
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/path_places.h"

namespace speech::driver {

// Whose stream a file holds.
enum class StreamRole { kMain, kOther };

// The file name of a stream: "main_speaker_<id>.wav" or
// "other_speaker_<id>.wav", the id as the interpreter writes the tracker's
// global id (a non-negative integer).
std::string stream_file_name(StreamRole role, const std::string& id);

// Exactly the names stream_file_name gives for an id the tracker can give,
// a non-negative 64-bit integer: the id is "0" or decimal digits without a
// leading zero, at most 9223372036854775807, with no sign, no blank and no
// other character. Every other name beside the streams, one
// that shares their prefix, suffix or stem ("main_speaker_0_denoised.wav",
// "main_speaker_00.wav", "main_speaker_+1.wav") included, is a user's file:
// the clean-up never removes it and the start-time rule never counts it as
// an output.
bool is_stream_file_name(std::string_view name);

// What the clean-up removes, and the start-time rule counts as a stream: a
// regular file of a stream file name, or that name not there yet (the run
// may write it). A folder, a link or a pipe of that name is the user's.
bool is_stream_file(std::string_view name, common::NameKind kind);

// What a clean-up removed: the names, in listing order, and the permissions
// of those that were regular files, for the streams of the same names that
// the run writes next to keep, as a file written over keeps its own.
struct RemovedStreams {
  std::vector<std::string> names;
  std::map<std::string, mode_t> permissions;

  std::optional<mode_t> permissions_of(const std::string& name) const;
};

// Removes the regular files with a stream file name from the folder (lstat:
// the drivers write nothing else); links, folders, pipes and every other
// name stay.
// Hidden temporaries of stream files that no live write holds go too
// (abandoned_temporaries.h), uncounted. Throws OSError when the folder
// cannot be listed or a file cannot be removed.
RemovedStreams remove_stream_files(const std::string& folder);

std::string stale_streams_removed_line(const std::string& folder, size_t removed_count);

}  // namespace speech::driver
