"""Pooling layers that reduce a ResNet stage map to one vector per item.

A pooling class is built with the single keyword ``in_dim`` (the width of
one time frame of the map it will see, channels x frequency rows), reports
the width of its output through ``get_out_dim`` and is called on a map of
shape (B, channels, frequency, time).
"""

import torch
import torch.nn as nn


class TSTP(nn.Module):
    """Temporal statistics pooling.

    Each item's map is flattened to (channels x frequency, time); the pooled
    vector is the mean over time followed by the standard deviation over
    time, so it is twice as wide as one frame.

    The standard deviation is the sample (Bessel-corrected) one.  A map of a
    single frame has no spread to estimate and the corrected formula would
    divide by zero, so its variance is taken as 0 instead.  A small floor is
    added to the variance before the square root: it keeps the gradient of
    the root finite on constant or single-frame maps, so a short input gives
    a finite vector (mean, sqrt(1e-7)) rather than NaN.
    """

    VAR_FLOOR = 1e-7

    def __init__(self, in_dim):
        super(TSTP, self).__init__()
        self.in_dim = in_dim

    def statistics(self, x):
        """The statistics of a piece of the map along time: its frame count,
        and per row the mean and the sum of squared deviations from it."""
        frames = x.reshape(x.shape[0], -1, x.shape[-1])
        count = frames.shape[-1]
        mean = frames.mean(dim=-1)
        squares = torch.var(frames, dim=-1, unbiased=False) * count
        return count, mean, squares

    @staticmethod
    def merged(first, second):
        """The statistics of two pieces of one map taken together, by the
        pairwise update of the deviations, which stays as accurate as one
        pass over the whole map."""
        count_a, mean_a, squares_a = first
        count_b, mean_b, squares_b = second
        count = count_a + count_b
        delta = mean_b - mean_a
        mean = mean_a + delta * (count_b / count)
        squares = squares_a + squares_b + delta * delta * (count_a * count_b / count)
        return count, mean, squares

    def pooled(self, statistics):
        """The pooled vector of a whole map's statistics."""
        count, mean, squares = statistics
        var = squares / max(count - 1, 1)
        std = torch.sqrt(var + self.VAR_FLOOR)
        return torch.cat((mean, std), dim=-1)

    # A long map may also be pooled piece by piece, its pieces' statistics
    # merged; the whole map is the one piece, so an edit of these methods
    # reaches both.
    def forward(self, x):
        return self.pooled(self.statistics(x))

    def get_out_dim(self):
        return 2 * self.in_dim
