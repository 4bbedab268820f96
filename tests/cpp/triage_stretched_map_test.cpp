#include <gtest/gtest.h>

#include <ATen/ATen.h>
#include <ATen/Parallel.h>

#include <stdexcept>

#include "triage/stretched_map.h"

namespace speech::triage {
namespace {

// A small residual-free stack along time: (1, channels, frames) in, the same
// layout out, two zero-padded convolutions, the second striding by two, a
// relu between them. Its reach: stride 2, 2 frames back, 2 ahead.
struct Stack {
  at::Tensor first = at::randn({4, 2, 3}, at::kDouble);
  at::Tensor second = at::randn({3, 4, 3}, at::kDouble);

  at::Tensor operator()(const at::Tensor& x) const {
    return at::conv1d(at::relu(at::conv1d(x, first, {}, 1, 1)), second, {}, 2, 1);
  }
  static FrameReach reach() { return FrameReach::of_conv({3, 1, 1, 1}).then(FrameReach::of_conv({3, 2, 1, 1})); }
};

TEST(TriageStretchedMapTest, JoinedStretchesAreTheWholeRunsFrames) {
  at::manual_seed(3);
  at::set_num_threads(1);  // maps of a few frames: threads would only wait for each other
  const Stack stack;
  // Lengths that fit one stretch, end on a stretch, end one frame past one,
  // are odd or even; stretches just long enough to keep one output frame.
  for (const int64_t frames : {1, 10, 11, 31, 257}) {
    for (const int64_t stretch_frames : {6, 7, 10, 33}) {
      const at::Tensor input = at::randn({1, 2, frames}, at::kDouble);
      int calls = 0;
      const at::Tensor joined = map_in_stretches(input, 2, Stack::reach(), stretch_frames, [&](const at::Tensor& x) {
        ++calls;
        EXPECT_LE(x.size(2), stretch_frames);
        return stack(x);
      });
      const at::Tensor whole = stack(input);
      ASSERT_EQ(joined.sizes(), whole.sizes()) << frames << " " << stretch_frames;
      EXPECT_TRUE(at::allclose(joined, whole, 0.0, 1e-12)) << frames << " " << stretch_frames;
      EXPECT_EQ(calls > 1, frames > stretch_frames);
    }
  }
}

TEST(TriageStretchedMapTest, AMapThatIsNotTheStackItsReachDescribesIsRefused) {
  const at::Tensor input = at::randn({1, 2, 100}, at::kDouble);
  const Stack stack;
  // Too few output frames for what the reach promises.
  EXPECT_THROW(map_in_stretches(input, 2, Stack::reach(), 20,
                                [&](const at::Tensor& x) { return stack(x).narrow(2, 0, 2); }),
               std::logic_error);
  // Pieces whose other axes change from stretch to stretch.
  int calls = 0;
  EXPECT_THROW(map_in_stretches(input, 2, Stack::reach(), 20,
                                [&](const at::Tensor& x) { return ++calls == 1 ? stack(x) : stack(x).repeat({1, 2, 1}); }),
               std::logic_error);
  // A stretch inside the reach keeps nothing.
  EXPECT_THROW(map_in_stretches(input, 2, Stack::reach(), 5, [&](const at::Tensor& x) { return stack(x); }),
               std::invalid_argument);
}

}  // namespace
}  // namespace speech::triage
