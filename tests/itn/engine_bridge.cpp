/*
 * Implements EngineHandle over the textpolish interface, letting only string_view and vector<char>
 * cross. The constructor copies the four rule texts into a config, creates the engine and keeps
 * its status. Process calls PostItn_Process with a fresh config; ProcessInPieces calls the
 * engine's Normalize directly, with chosen piece limits, into a VectorOut.
 */
#include "engine_bridge.h"

#include <string>
#include <utility>

#include "itn_engine.h"
#include "textpolish_itn.h"

namespace itn_test {
namespace {

// Gathers the engine's output in a vector<char>: Clear empties it and each Append adds a piece at
// the end.
class VectorOut : public TextPolishItn::TextOut {
 public:
  void Clear() override { text.clear(); }
  void Append(std::string_view piece) override { text.insert(text.end(), piece.begin(), piece.end()); }
  std::vector<char> text;
};

}  // namespace

EngineHandle::EngineHandle(std::string_view tagger1, std::string_view verbalizer1,
                           std::string_view tagger2, std::string_view verbalizer2) {
  TextPolishItn::PostItnConfig config;
  config.number_rule1_str.assign(tagger1.data(), tagger1.size());
  config.number_verbalizer_str.assign(verbalizer1.data(), verbalizer1.size());
  config.symbol_rule2_str.assign(tagger2.data(), tagger2.size());
  config.symbol_verbalizer_str.assign(verbalizer2.data(), verbalizer2.size());
  // The status is kept for create_code(); the handle is not checked here.
  create_code_ = TextPolishItn::PostItn_CreateEngine(handle_, config, std::string());
}

EngineHandle::~EngineHandle() { TextPolishItn::PostItn_DestroyEngine(handle_); }

Normalized EngineHandle::Process(std::string_view input, bool convert_number,
                                 int unit_symbol_type) const {
  // Only the two switches are set; the rule texts stay empty in this config.
  TextPolishItn::PostItnConfig config;
  config.convert_number = convert_number;
  config.unit_symbol_type = unit_symbol_type;
  std::string output;
  const int code = TextPolishItn::PostItn_Process(handle_, config, std::string(input), output,
                                                  std::string());
  return {code, std::vector<char>(output.begin(), output.end())};
}

Normalized EngineHandle::ProcessInPieces(std::string_view input, int unit_symbol_type,
                                         size_t piece_limit) const {
  return ProcessInPieces(input, unit_symbol_type, piece_limit, TextPolishItn::ItnEngine::kPieceHardLimit);
}

Normalized EngineHandle::ProcessInPieces(std::string_view input, int unit_symbol_type,
                                         size_t piece_limit, size_t piece_hard_limit) const {
  VectorOut out;
  const auto* engine = static_cast<const TextPolishItn::ItnEngine*>(handle_);
  // Numbers are always converted here, and unit symbols are on when unit_symbol_type is 0, as in
  // Process, where 0 gives symbols and 1 keeps unit words.
  const int code = engine->Normalize(input, true, unit_symbol_type == 0, &out, piece_limit, piece_hard_limit);
  return {code, std::move(out.text)};
}

}  // namespace itn_test
