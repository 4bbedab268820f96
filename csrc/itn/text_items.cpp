/*
 * Converts between UTF-8 bytes and TextItem sequences. Decoding reads one character at a time: the
 * lead byte gives the sequence length, and DecodeAt checks and decodes the sequence. Any byte that
 * does not start a valid sequence becomes a kOtherLabel item holding that byte, so decoding never
 * fails and encoding writes the same bytes back. EncodedSize gives the same widths that
 * AppendCodePoint writes.
 */
#include "text_items.h"

namespace TextPolishItn {
namespace {

// Length of the sequence a lead byte announces, or 0 for a byte that cannot
// start one.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes the sequence at text[pos], or returns -1 when it is malformed,
// overlong, a surrogate or beyond the code point range.
ItnLabel DecodeAt(std::string_view text, size_t pos, int length) {
  if (pos + length > text.size()) return -1;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  if (length == 1) return byte(0);
  // The mask keeps the payload bits of the lead byte: for length 2, 0x7F >> 2 = 0x1F keeps the
  // five x bits of 110xxxxx; for length 3 it is 0x0F.
  ItnLabel cp = byte(0) & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  static constexpr ItnLabel kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms: E0 80 80 decodes to 0, which is below kSmallest[3] = 0x800.
  if (cp < kSmallest[length] || cp > kMaxCodePoint) return -1;
  if (cp >= 0xD800 && cp <= 0xDFFF) return -1;
  return cp;
}

void AppendCodePoint(ItnLabel cp, std::vector<char>* out) {
  const auto put = [out](unsigned value) { out->push_back(static_cast<char>(value)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::vector<TextItem> DecodeUtf8(std::string_view text) {
  std::vector<TextItem> items;
  // Each item takes at least one byte, so text.size() bounds the item count, and passing it as
  // max_items decodes the whole text.
  items.reserve(text.size());
  DecodeUtf8Prefix(text, text.size(), &items);
  return items;
}

size_t DecodeUtf8Prefix(std::string_view text, size_t max_items, std::vector<TextItem>* items) {
  size_t pos = 0;
  for (size_t count = 0; count < max_items && pos < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const int length = SequenceLength(lead);
    const ItnLabel cp = length > 0 ? DecodeAt(text, pos, length) : -1;
    // NUL is a byte like any other for the caller, but label 0 is epsilon.
    if (cp > 0) {
      items->push_back({cp});
      pos += length;
    } else {
      // Only the lead byte is consumed, so the bytes after it are tried again: C3 41 gives a stray
      // C3 item, then 'A'.
      items->push_back({kOtherLabel, lead});
      ++pos;
    }
  }
  return pos;
}

size_t EncodedSize(const TextItem& item) {
  // Stray bytes go back out as a single raw byte.
  if (!IsCodePoint(item.label) || item.label < 0x80) return 1;
  if (item.label < 0x800) return 2;
  return item.label < 0x10000 ? 3 : 4;
}

bool EncodeUtf8(const std::vector<TextItem>& items, std::vector<char>* out) {
  for (const TextItem& item : items) {
    if (item.label == kOtherLabel) {
      out->push_back(static_cast<char>(item.raw));
    } else if (IsCodePoint(item.label)) {
      AppendCodePoint(item.label, out);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace TextPolishItn
