"""no2avk in Python: NO2 column averaging kernels for any measurement times, results of
the program opened in one call, and model profiles smoothed by the kernels.

    import no2avk
    ds = no2avk.kernels("reference/", 45.8, 6.9, 440.0, times)
    columns = no2avk.smooth(ds, model).smoothed_column
"""

from ._errors import InputError
from ._kernels import Tables, kernels
from ._native import __version__
from ._result import open_result
from ._smooth import smooth

__all__ = ["InputError", "Tables", "kernels", "open_result", "smooth", "__version__"]
