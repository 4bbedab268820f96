// The engine behind the textpolish interface. This header holds no
// std::string, so translation units of either string layout may include it.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "itn_labels.h"

namespace TextPolishItn {

class RuleTransducer;

// Where Normalize writes its result, piece by piece; the caller owns the
// text, so a long result is held once.
class TextOut {
 public:
  virtual ~TextOut() = default;
  // Drops what was written.
  virtual void Clear() = 0;
  virtual void Append(std::string_view text) = 0;
};

class ItnEngine {
 public:
  // Rule files in the order tagger 1, verbalizer 1, tagger 2, verbalizer 2.
  using RulePaths = std::array<std::string_view, 4>;

  // Returns kPostItnOk and sets `engine`, or the code of the first rule file
  // that failed and leaves `engine` empty.
  static int Create(const RulePaths& paths, std::unique_ptr<ItnEngine>* engine) noexcept;

  // Use Create.
  explicit ItnEngine(std::array<std::unique_ptr<RuleTransducer>, 4> rules);
  ~ItnEngine();

  // The most characters one call puts through the rules at once where the
  // text can be cut; a longer line goes through in pieces (line_cuts.h),
  // which bounds the memory of a call. A stretch with no character that the
  // rules leave alone goes through whole up to kPieceHardLimit characters
  // (a few tens of MB at most) and stays as written beyond.
  static constexpr size_t kPieceLimit = 2048;
  static constexpr size_t kPieceHardLimit = 65536;

  // Replaces `output` with the normalised `input`: unchanged when
  // `convert_number` is off, else rule set 1, then rule set 2 when
  // `unit_symbols` is on. On a failure `output` holds `input`, or nothing
  // when memory ran out.
  int Normalize(std::string_view input, bool convert_number, bool unit_symbols, TextOut* output,
                size_t piece_limit = kPieceLimit, size_t piece_hard_limit = kPieceHardLimit) const noexcept;

 private:
  // A character none of the rule files mentions.
  bool Plain(ItnLabel label) const;

  std::array<std::unique_ptr<RuleTransducer>, 4> rules_;
};

}  // namespace TextPolishItn
