"""Tables and kernels(): the program's computation for measurement times given in Python."""

from . import _native  # noqa: F401


class Tables:
    pass


def kernels(*args, **kwargs):
    raise NotImplementedError
