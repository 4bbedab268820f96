/*
 * Owns the four loaded rule sets and runs text through them. Create loads the rule files in order
 * and reports the first one that fails, and Normalize cuts the input with LinePieces and passes
 * each piece through rule set 1, then through rule set 2 when unit symbols are on. As-written
 * pieces are copied, and any failing piece replaces the whole output with the input.
 */
#include "itn_engine.h"

#include <algorithm>
#include <new>
#include <optional>

#include "line_cuts.h"
#include "rule_transducer.h"
#include "textpolish_itn_status.h"

namespace TextPolishItn {
namespace {

// The order follows RulePaths: the code at index i reports rule file i.
constexpr int kLoadFailure[4] = {kPostItnBadTaggerRule1, kPostItnBadVerbalizerRule1,
                                 kPostItnBadTaggerRule2, kPostItnBadVerbalizerRule2};

}  // namespace

int ItnEngine::Create(const RulePaths& paths, std::unique_ptr<ItnEngine>* engine) noexcept {
  // Emptied first, so every failure return leaves `engine` empty.
  engine->reset();
  try {
    std::array<std::unique_ptr<RuleTransducer>, 4> rules;
    for (size_t i = 0; i < rules.size(); ++i) {
      rules[i] = RuleTransducer::Load(paths[i]);
      if (!rules[i]) return kLoadFailure[i];
    }
    *engine = std::make_unique<ItnEngine>(std::move(rules));
    return kPostItnOk;
  } catch (const std::bad_alloc&) {
    return kPostItnInternalError;
  }
}

ItnEngine::ItnEngine(std::array<std::unique_ptr<RuleTransducer>, 4> rules)
    : rules_(std::move(rules)) {}

ItnEngine::~ItnEngine() = default;

bool ItnEngine::Plain(ItnLabel label) const {
  return std::none_of(rules_.begin(), rules_.end(),
                      [label](const auto& rules) { return rules->Knows(label); });
}

int ItnEngine::Normalize(std::string_view input, bool convert_number, bool unit_symbols, TextOut* output,
                         size_t piece_limit, size_t piece_hard_limit) const noexcept {
  try {
    output->Clear();
    if (!convert_number) {
      output->Append(input);
      return kPostItnOk;
    }
    // The first two stages are tagger 1 and verbalizer 1; four stages add tagger 2 and verbalizer
    // 2.
    const size_t stages = unit_symbols ? 4 : 2;
    // The callback tells LinePieces where a cut cannot change the result.
    LinePieces pieces(input, piece_limit, piece_hard_limit, [this](ItnLabel label) { return Plain(label); });
    LinePiece piece;
    std::vector<char> text;
    while (pieces.Next(&piece)) {
      if (piece.as_written) {
        output->Append(piece.text);
        continue;
      }
      std::optional<std::vector<TextItem>> items = std::move(piece.items);
      // The loop stops at the first rule set that finds no path.
      for (size_t i = 0; i < stages && items; ++i) items = rules_[i]->Apply(*items);
      text.clear();
      if (!items || !EncodeUtf8(*items, &text)) {
        output->Clear();
        output->Append(input);
        return kPostItnUnparsed;
      }
      output->Append(std::string_view(text.data(), text.size()));
    }
    return kPostItnOk;
  } catch (const std::bad_alloc&) {
    output->Clear();
    return kPostItnInternalError;
  }
}

}  // namespace TextPolishItn
