// A long line goes through the rules in pieces, so that the memory of one
// engine call is bounded whatever the line's length. A piece ends only
// right after a character that no rule mentions: the rules read nothing
// across such a character, so the pieces' results joined are the whole
// line's result.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "text_items.h"

namespace TextPolishItn {

struct LinePiece {
  std::string_view text;         // the bytes of the line it covers
  std::vector<TextItem> items;   // `text` decoded; empty when `as_written`
  // No cut in reach: `text` runs on to the first character no rule
  // mentions and stays as written.
  bool as_written = false;
};

class LinePieces {
 public:
  // `plain` tells a character that no rule mentions; `limit` (at least 1) is
  // the most characters a piece holds.
  LinePieces(std::string_view line, size_t limit, std::function<bool(ItnLabel)> plain);

  // The next piece in line order, or false after the last.
  bool Next(LinePiece* piece);

 private:
  // Where a piece of `items` may end: after the last sentence mark, else
  // the last blank, else the last other plain character; 0 for nowhere.
  size_t CutAfter(const std::vector<TextItem>& items, size_t limit) const;
  // The bytes up to and with the first plain character from `pos_` on.
  size_t ThroughNextPlain() const;

  std::string_view line_;
  size_t limit_;
  std::function<bool(ItnLabel)> plain_;
  size_t pos_ = 0;
};

}  // namespace TextPolishItn
