/*
 * Splits a line into pieces for the rules. Next decodes one character past the limit, and when the
 * rest of the line fits it becomes one piece. Otherwise CutAfter picks the best cut within the
 * limit, GrownPiece extends to the first plain character within the hard limit when there is none,
 * and failing that ThroughNextPlain copies the bytes through the next plain character as written.
 * Each piece advances pos_ by its byte length, so the pieces cover the line once, in order.
 */
#include "line_cuts.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace TextPolishItn {
namespace {

bool IsSentenceMark(ItnLabel label) {
  switch (label) {
    case U'。': case U'！': case U'？': case U'；': case U'!': case U'?': case U';':
      return true;
    default:
      return false;
  }
}

bool IsBlank(ItnLabel label) {
  switch (label) {
    // U+3000 is the ideographic space.
    case U' ': case U'\t': case U'\r': case U'\n': case U'\v': case U'\f': case U'\u3000':
      return true;
    default:
      return false;
  }
}

// The bytes of the first `count` items, which maps a cut counted in characters back to the line.
size_t EncodedSize(const std::vector<TextItem>& items, size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += EncodedSize(items[i]);
  return bytes;
}

}  // namespace

LinePieces::LinePieces(std::string_view line, size_t limit, size_t hard_limit,
                       std::function<bool(ItnLabel)> plain)
    : line_(line),
      // Kept below the largest size_t: Next decodes one character more.
      limit_(std::clamp<size_t>(limit, 1, std::numeric_limits<size_t>::max() - 1)),
      hard_limit_(std::clamp<size_t>(hard_limit, limit_, std::numeric_limits<size_t>::max() - 1)),
      plain_(std::move(plain)) {}

size_t LinePieces::CutAfter(const std::vector<TextItem>& items, size_t limit) const {
  size_t blank = 0;
  size_t other = 0;
  // Scanning backwards, the first sentence mark met is the last one in range. If '。' and ' ' are
  // plain in "a b。c d", the cut falls after '。' (4), not after the later blank (6).
  for (size_t i = std::min(limit, items.size()); i > 0; --i) {
    const ItnLabel label = items[i - 1].label;
    if (!plain_(label)) continue;
    if (IsSentenceMark(label)) return i;
    if (blank == 0 && IsBlank(label)) blank = i;
    if (other == 0) other = i;
  }
  return blank != 0 ? blank : other;
}

size_t LinePieces::GrownPiece(std::vector<TextItem>* items) const {
  items->clear();
  // Decoding one character past the hard limit tells whether the rest of the line fits.
  const size_t bytes = DecodeUtf8Prefix(line_.substr(pos_), hard_limit_ + 1, items);
  if (items->size() <= hard_limit_) return bytes;
  // No character before `limit_` is plain, or the piece would have been cut
  // there.
  for (size_t i = limit_; i < hard_limit_; ++i) {
    if (plain_((*items)[i].label)) {
      // The piece keeps the plain character. With limits 2048 and 65536 and the first plain
      // character at index 3000, the piece holds 3001 items.
      items->resize(i + 1);
      return EncodedSize(*items, i + 1);
    }
  }
  return 0;
}

size_t LinePieces::ThroughNextPlain() const {
  std::vector<TextItem> item;
  size_t bytes = 0;
  while (pos_ + bytes < line_.size()) {
    item.clear();
    bytes += DecodeUtf8Prefix(line_.substr(pos_ + bytes), 1, &item);
    // The plain character is counted into the bytes before the loop stops.
    if (plain_(item[0].label)) break;
  }
  return bytes;
}

bool LinePieces::Next(LinePiece* piece) {
  if (pos_ == line_.size()) return false;
  piece->items.clear();
  piece->as_written = false;
  // One character beyond the limit tells whether the rest of the line fits.
  size_t bytes = DecodeUtf8Prefix(line_.substr(pos_), limit_ + 1, &piece->items);
  if (piece->items.size() > limit_) {
    const size_t cut = CutAfter(piece->items, limit_);
    if (cut != 0) {
      piece->items.resize(cut);
      bytes = EncodedSize(piece->items, cut);
    } else if ((bytes = GrownPiece(&piece->items)) == 0) {
      piece->items.clear();
      piece->as_written = true;
      bytes = ThroughNextPlain();
    }
  }
  // The piece is a view into the caller's line, valid only while that line lives.
  piece->text = line_.substr(pos_, bytes);
  pos_ += bytes;
  return true;
}

}  // namespace TextPolishItn
