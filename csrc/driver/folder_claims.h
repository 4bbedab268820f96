#pragma once
// The output folders of one run, each claimed by the entry that first wrote
// into it (a leadvoice recording, a triageflow utterance). Two entries whose
// folders are one place (the same stem or id, a bind mount of another
// folder, a link) share it, and the later one is refused rather than
// overwrite what the earlier one's results and lines point to. A folder is
// the place folder-making reaches, through every link (path_places.h).
#include <string>
#include <utility>

#include "common/path_places.h"

namespace speech::driver {

// Whether `folder`, where folder-making reaches through every link, is the
// save folder or holds it ("save/a -> ." or "save/a -> .."): an entry's
// clean-up and log there would reach the save folder's own files. A folder
// that leads elsewhere outside the save folder is the user's choice.
bool holds_save_folder(const std::string& folder, const std::string& save_dir);

template <typename Owner>
class FolderClaims {
 public:
  // The entry that claimed the place `folder` is, or null.
  const Owner* owner_of(const std::string& folder) const { return owners_.owner_of(place(folder)); }
  // The first claim of a place stands.
  void claim(const std::string& folder, Owner owner) { owners_.claim(place(folder), std::move(owner)); }

 private:
  static common::Place place(const std::string& folder) { return common::place_of(folder, common::PathUse::kOpened); }

  common::PlaceOwners<Owner> owners_;
};

}  // namespace speech::driver
