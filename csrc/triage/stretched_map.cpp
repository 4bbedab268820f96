#include "triage/stretched_map.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "triage/stretch_plan.h"

namespace speech::triage {
namespace {

at::Tensor kept_frames(const at::Tensor& piece, const Stretch& stretch) {
  if (piece.dim() < 1 || piece.size(-1) < stretch.keep_end)
    throw std::logic_error("a stretch of " + std::to_string(stretch.frames()) + " frames gave " +
                           std::to_string(piece.dim() < 1 ? 0 : piece.size(-1)) + " output frames, fewer than the " +
                           std::to_string(stretch.keep_end) + " its reach promises");
  return piece.narrow(-1, stretch.keep_first, stretch.kept());
}

}  // namespace

at::Tensor map_in_stretches(const at::Tensor& input, int64_t input_axis, const FrameReach& reach,
                            int64_t stretch_frames, const std::function<at::Tensor(const at::Tensor&)>& step) {
  const int64_t frames = input.size(input_axis);
  const std::vector<Stretch> plan = plan_stretches(frames, reach, stretch_frames);
  const int64_t outputs = plan.back().joined_first + plan.back().kept();
  at::Tensor joined;
  for (const Stretch& stretch : plan) {
    const at::Tensor kept = kept_frames(step(input.narrow(input_axis, stretch.first_frame, stretch.frames())), stretch);
    if (!joined.defined()) {
      // Laid out after the first piece, so only the joined map, not a list
      // of pieces, ever stays beside the stretch at work.
      std::vector<int64_t> shape = kept.sizes().vec();
      shape.back() = outputs;
      joined = at::empty(shape, kept.options());
    }
    const at::Tensor place = joined.narrow(-1, stretch.joined_first, stretch.kept());
    if (place.sizes() != kept.sizes())
      throw std::logic_error("a stretch's output frames do not join the others': " + std::to_string(kept.dim()) +
                             " axes of other sizes");
    place.copy_(kept);
  }
  return joined;
}

}  // namespace speech::triage
