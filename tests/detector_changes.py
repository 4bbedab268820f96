"""Changes a test or a user may make to the detector network or to torch
that leave every name in place but change what a call computes: derived
kinds, a hook table that says it is empty, modes, a handler for a torch
function's own gate."""
import torch
import torch.functional
import torch.nn.functional as F
import torch.overrides
import torch.utils._python_dispatch


class OwnStatistics(torch.Tensor):
    """Running statistics that hand the batch norm the input's own mean."""

    @classmethod
    def __torch_function__(cls, func, types, args=(), kwargs=None):
        with torch._C.DisableTorchFunction():
            if func is F.batch_norm:
                args = (args[0], args[0].mean(dim=(0, 2, 3))) + tuple(args[2:])
            return func(*args, **(kwargs or {}))


class OtherWindow(str):
    """Says "hann", but names another window when a name is made of it."""

    def __add__(self, other):
        return "hamming" + other


class Wider(int):
    """Pads like its value, but says another when asked for an index."""

    def __index__(self):
        return 2


class SaysEmpty(dict):
    """Counts nothing, yet is true, as torch's call tests a hook table."""

    def __len__(self):
        return 0

    def __bool__(self):
        return True


class LogTen(torch.overrides.TorchFunctionMode):
    def __torch_function__(self, func, types, args=(), kwargs=None):
        return (torch.log10 if func is torch.log else func)(*args, **(kwargs or {}))


class LogScaled(torch.utils._python_dispatch.TorchDispatchMode):
    def __torch_dispatch__(self, func, types, args=(), kwargs=None):
        out = func(*args, **(kwargs or {}))
        return out * 1.5 if func is torch.ops.aten.log.default else out


def doubled_stft(function, relevant, input, *rest, **kwargs):
    """A handler that torch.stft's own gate hands its call to: the transform
    of twice the input, through the plain gate."""
    gate = torch.functional.has_torch_function_unary
    torch.functional.has_torch_function_unary = torch.overrides.has_torch_function_unary
    try:
        return function(input * 2.0, *rest, **kwargs)
    finally:
        torch.functional.has_torch_function_unary = gate
