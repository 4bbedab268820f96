/*
 * Runs a map stretch by stretch and joins the results. plan_stretches splits the input's time
 * axis, each stretch's narrowed view goes through step, and kept_frames crops its margins before
 * take gets the kept frames with their place among all output frames. map_in_stretches supplies a
 * take that lays out the joined tensor at the first piece and copies each piece into its slot.
 */
#include "triage/stretched_map.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "triage/stretch_plan.h"

namespace speech::triage {
namespace {

at::Tensor kept_frames(const at::Tensor& piece, const Stretch& stretch) {
  // The step's output must reach keep_end, or the crop from keep_first for kept() frames would not
  // fit inside it.
  if (piece.dim() < 1 || piece.size(-1) < stretch.keep_end)
    throw std::logic_error("a stretch of " + std::to_string(stretch.frames()) + " frames gave " +
                           std::to_string(piece.dim() < 1 ? 0 : piece.size(-1)) + " output frames, fewer than the " +
                           std::to_string(stretch.keep_end) + " its reach promises");
  return piece.narrow(-1, stretch.keep_first, stretch.kept());
}

}  // namespace

void visit_stretches(const at::Tensor& input, int64_t input_axis, const FrameReach& reach, int64_t stretch_frames,
                     const MapStep& step,
                     const std::function<void(const at::Tensor& kept, int64_t joined_first, int64_t outputs)>& take) {
  const std::vector<Stretch> plan = plan_stretches(input.size(input_axis), reach, stretch_frames);
  // The last planned stretch's kept frames end the joined output, so their end is the total output
  // frame count.
  const int64_t outputs = plan.back().joined_first + plan.back().kept();
  for (const Stretch& stretch : plan) {
    take(kept_frames(step(input.narrow(input_axis, stretch.first_frame, stretch.frames())), stretch),
         stretch.joined_first, outputs);
  }
}

at::Tensor map_in_stretches(const at::Tensor& input, int64_t input_axis, const FrameReach& reach,
                            int64_t stretch_frames, const MapStep& step) {
  at::Tensor joined;
  visit_stretches(input, input_axis, reach, stretch_frames, step,
                  [&joined](const at::Tensor& kept, int64_t joined_first, int64_t outputs) {
                    if (!joined.defined()) {
                      // Laid out after the first piece, so only the joined map, not a
                      // list of pieces, ever stays beside the stretch at work.
                      std::vector<int64_t> shape = kept.sizes().vec();
                      // Only the time axis is resized; the leading axes come from the first piece,
                      // and later pieces must match them.
                      shape.back() = outputs;
                      joined = at::empty(shape, kept.options());
                    }
                    const at::Tensor place = joined.narrow(-1, joined_first, kept.size(-1));
                    if (place.sizes() != kept.sizes())
                      throw std::logic_error("a stretch's output frames do not join the others': " +
                                             std::to_string(kept.dim()) + " axes of other sizes");
                    // The copy goes through the view, so it writes straight into joined.
                    place.copy_(kept);
                  });
  return joined;
}

}  // namespace speech::triage
