"""Changes a test or a user may make around the detector network that leave
every layer in place but change what a call computes: a derived kind of
tensor, modes."""
import torch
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


class LogTen(torch.overrides.TorchFunctionMode):
    def __torch_function__(self, func, types, args=(), kwargs=None):
        return (torch.log10 if func is torch.log else func)(*args, **(kwargs or {}))


class LogScaled(torch.utils._python_dispatch.TorchDispatchMode):
    def __torch_dispatch__(self, func, types, args=(), kwargs=None):
        out = func(*args, **(kwargs or {}))
        return out * 1.5 if func is torch.ops.aten.log.default else out
