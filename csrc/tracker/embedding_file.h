#pragma once
// The temporary wav file that the speaker-embedding model reads: named
// "spk_emb_" + a unique part + ".wav" by the interpreter's temporary-file
// facility in its temporary folder, and held (held_file.h) while it is
// written and read, so that what a killed run leaves there is known as ours
// and nothing else is.
#include <string>
#include <string_view>

namespace speech::tracker {

inline constexpr const char* kEmbeddingFilePrefix = "spk_emb_";
inline constexpr const char* kEmbeddingFileSuffix = ".wav";

// "spk_emb_*.wav".
bool is_embedding_file_name(std::string_view name);

// Removes from the folder of `path` the embedding files that killed runs
// held, with their marked names (abandoned_temporaries.h). A folder is
// looked at once per process, at its first embedding: every later write
// there names its file without reading the folder, which may hold any number
// of other programs' files.
void remove_abandoned_embedding_files_once(const std::string& path);

}  // namespace speech::tracker
