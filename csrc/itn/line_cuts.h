// A long line goes through the rules in pieces, so that the memory of one
// engine call is bounded whatever the line's length. A piece ends only
// right after a character that no rule mentions: the rules read nothing
// across such a character, so the pieces' results joined are the whole
// line's result. A piece is cut within its limit where it can be; a
// stretch with no such character grows past the limit to the next one, up
// to a hard limit.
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
  // No cut within the hard limit: `text` runs on to the first character no
  // rule mentions and stays as written.
  bool as_written = false;
};

class LinePieces {
 public:
  // `plain` tells a character that no rule mentions; `limit` (at least 1) is
  // the most characters a piece holds where it can be cut, `hard_limit` (at
  // least `limit`) the most it holds where it cannot.
  LinePieces(std::string_view line, size_t limit, size_t hard_limit, std::function<bool(ItnLabel)> plain);

  // The next piece in line order, or false after the last.
  bool Next(LinePiece* piece);

 private:
  // Where a piece of `items` may end: after the last sentence mark, else
  // the last blank, else the last other plain character; 0 for nowhere.
  size_t CutAfter(const std::vector<TextItem>& items, size_t limit) const;
  // The piece from `pos_` on that ends with the first plain character at or
  // after `limit_`, or the rest of the line, within `hard_limit_`: its bytes,
  // or 0 (and `items` left anyhow) where it would be longer.
  size_t GrownPiece(std::vector<TextItem>* items) const;
  // The bytes up to and with the first plain character from `pos_` on.
  size_t ThroughNextPlain() const;

  std::string_view line_;
  size_t limit_;
  size_t hard_limit_;
  std::function<bool(ItnLabel)> plain_;
  size_t pos_ = 0;
};

}  // namespace TextPolishItn
