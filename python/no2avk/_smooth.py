"""smooth(): a model profile as the instrument would have retrieved it."""

import re

import numpy as np
import xarray as xr

# A unit per cm3 or m3 ("molec cm-3", "cm^-3", "molecules/cm3", "m-3"), the length unit
# its first group. Every form ends in the power 3.
_PER_VOLUME = (re.compile(r"(?<![A-Za-z])(c?m)\s*(?:\^|\*\*)?\s*-3(?!\d)"),
               re.compile(r"/\s*(c?m)\s*(?:\^|\*\*)?\s*3(?!\d)"))
_KM_IN = {"cm": 1e5, "m": 1e3}  # length units in a kilometre
_KINDS = ("partial_column", "number_density")
# Measurements smoothed together: large enough for numpy to run at full speed, small
# enough that the profile interpolated to them stays in the processor's cache.
_BLOCK = 8192


def smooth(kernels, profile, *, vertical="altitude", bounds=None, kind=None, time="time"):
    """The smoothed column of each measurement: sum over levels k of avk_k * x_k.

    kernels:  a Dataset of kernels() or open_result(): ``avk(time, altitude)`` and the
              layers ``altitude_bnds`` (1 km from 0 to 60 km).
    profile:  the model profile on its own layers, an xarray DataArray with the vertical
              dimension `vertical` and, optionally, the dimension `time`, interpolated
              linearly to the measurement times (NaN outside the profile's times);
              without it, one profile for all measurements. A 1-D numpy array is taken
              as one profile whose layers `bounds` (or `vertical` as an array) give.
    vertical: the name of the profile's vertical dimension, whose coordinate holds the
              mid-level heights in km (or m, by its ``units``); or those heights as an array.
              Layer bounds are then half-way between neighbouring mid-levels, the outer
              ones as far out as the next inner one is in.
    bounds:   the layers' bounds in km instead: an (n, 2) array of (bottom, top), or the
              n + 1 edges.
    kind:     "partial_column" (the column of each layer, e.g. molec cm-2) or
              "number_density" (e.g. molec cm-3, multiplied by the layer thickness in cm;
              in m-3 by the thickness in m). By default the profile's ``units`` attribute
              decides, a partial column without one.

    Each model layer's column is spread uniformly over its thickness and given to the 1-km
    layers it overlaps, so that the column is conserved. Returns a Dataset over the
    measurements' time: ``smoothed_column``, and ``outside_column``, the part of the model
    column outside the kernel's 0-60 km, which no kernel sees.
    """
    if isinstance(profile, xr.DataArray):
        values, profile_times, heights, vertical_units = _profile_parts(profile, vertical, time)
        units = profile.attrs.get("units")
    else:
        values = np.asarray(profile, dtype=np.float64)
        if values.ndim != 1:
            raise ValueError("a profile with a time dimension must be an xarray DataArray")
        values = values[np.newaxis, :]
        profile_times = None
        heights = None if isinstance(vertical, str) else np.asarray(vertical, dtype=np.float64)
        vertical_units, units = "km", None
    kind, length_unit = _profile_kind(kind, units)

    lower, upper = _layer_bounds(values.shape[1], bounds, heights, vertical_units)
    kernel_lower, kernel_upper = _kernel_layers(kernels)
    inside, outside = _column_weights(lower, upper, kernel_lower, kernel_upper, kind, length_unit)
    # The partial columns of each profile time on the kernel's layers, and the part outside.
    regridded = values @ inside.T
    outside_column = values @ outside

    avk = kernels["avk"].transpose(time, ...).values
    coords = {name: coord for name, coord in kernels.coords.items()
              if set(coord.dims) <= {time}}
    column_units = _column_units(units, kind)
    if profile_times is None:
        smoothed = avk @ regridded[0]
        outside_values = np.full(avk.shape[0], outside_column[0])
    else:
        measurement_times = kernels[time].values.astype("datetime64[ns]").astype(np.float64)
        smoothed, outside_values = _smooth_in_time(
            avk, measurement_times, profile_times, regridded, outside_column)
    attrs = {"units": column_units} if column_units else {}
    return xr.Dataset(
        {
            "smoothed_column": xr.Variable(
                time, smoothed, {"long_name": "model column smoothed by the averaging kernel",
                                 **attrs}),
            "outside_column": xr.Variable(
                time, outside_values,
                {"long_name": "part of the model column outside the kernel's layers "
                              "(0-60 km), which no kernel sees", **attrs}),
        },
        coords=coords)


def _profile_parts(profile, vertical, time):
    if not isinstance(vertical, str):
        raise ValueError("for a DataArray profile, vertical names its vertical dimension")
    if vertical not in profile.dims:
        raise ValueError(f"the profile has no dimension '{vertical}' (it has {profile.dims})")
    extra = set(profile.dims) - {vertical, time}
    if extra:
        raise ValueError(f"the profile has dimensions other than '{vertical}' and '{time}': "
                         f"{sorted(extra)}")
    heights, vertical_units = None, "km"
    if vertical in profile.coords:
        coordinate = profile[vertical]
        heights = coordinate.values.astype(np.float64)
        vertical_units = coordinate.attrs.get("units", "km")
    if time in profile.dims:
        values = profile.transpose(time, vertical).values.astype(np.float64)
        times = profile[time].values.astype("datetime64[ns]").astype(np.float64)
        if np.any(np.diff(times) <= 0):
            raise ValueError(f"the profile's {time} must increase")
        return values, times, heights, vertical_units
    return profile.values.astype(np.float64)[np.newaxis, :], None, heights, vertical_units


def _profile_kind(kind, units):
    """The kind of the profile and, for a number density, its length unit."""
    if kind is not None and kind not in _KINDS:
        raise ValueError(f"kind must be one of {_KINDS}, not {kind!r}")
    match = _per_volume(units)
    per_volume = match.group(1) if match else None
    if kind is None:
        kind = "number_density" if per_volume else "partial_column"
    if kind == "partial_column" and per_volume:
        raise ValueError(f"a profile in {units!r} is a number density, not a partial column")
    if kind == "number_density":
        if units and not per_volume:
            raise ValueError(f"a number density must be per cm3 or m3, not in {units!r}")
        return kind, per_volume or "cm"
    return kind, None


def _per_volume(units):
    for pattern in _PER_VOLUME:
        match = pattern.search(units or "")
        if match:
            return match
    return None


def _column_units(units, kind):
    """The units of the columns: the profile's, or per area for a number density."""
    if kind == "partial_column":
        return units
    if not units:
        return "cm-2"
    match = _per_volume(units)
    return units[:match.end() - 1] + "2" + units[match.end():]


def _in_km(values, units):
    factors = {"km": 1.0, "kilometer": 1.0, "kilometre": 1.0, "m": 1e-3, "meter": 1e-3,
               "metre": 1e-3}
    if units not in factors:
        raise ValueError(f"the profile's heights must be in km or m, not in {units!r}")
    return values * factors[units]


def _layer_bounds(layers, bounds, heights, vertical_units):
    """The bottom and top (km) of each model layer."""
    if bounds is not None:
        bounds_units = getattr(bounds, "attrs", {}).get("units", "km")
        edges = _in_km(np.asarray(bounds, dtype=np.float64), bounds_units)
        if edges.ndim == 1 and edges.shape[0] == layers + 1:
            ends = edges[:-1], edges[1:]
        elif edges.shape == (layers, 2):
            ends = edges[:, 0], edges[:, 1]
        else:
            raise ValueError(f"bounds of {layers} layers must be {layers + 1} edges or "
                             f"({layers}, 2), not of shape {edges.shape}")
    else:
        if heights is None:
            raise ValueError("the profile's layers are not known: give bounds, or heights "
                             "as the coordinate of its vertical dimension")
        mids = _in_km(heights, vertical_units)
        if mids.shape != (layers,) or layers < 2:
            raise ValueError("the mid-level heights must be one per layer, at least two")
        if np.any(np.diff(mids) == 0) or not (np.all(np.diff(mids) > 0)
                                              or np.all(np.diff(mids) < 0)):
            raise ValueError("the mid-level heights must increase or decrease")
        inner = (mids[:-1] + mids[1:]) / 2
        edges = np.concatenate([[2 * mids[0] - inner[0]], inner, [2 * mids[-1] - inner[-1]]])
        ends = edges[:-1], edges[1:]
    lower, upper = np.minimum(*ends), np.maximum(*ends)
    if np.any(upper <= lower) or not np.all(np.isfinite(lower) & np.isfinite(upper)):
        raise ValueError("every model layer must have a finite, positive thickness")
    return lower, upper


def _kernel_layers(kernels):
    if "altitude_bnds" in kernels:
        layer_bounds = kernels["altitude_bnds"].values
        return layer_bounds[:, 0].astype(np.float64), layer_bounds[:, 1].astype(np.float64)
    lower = np.arange(kernels.sizes["altitude"], dtype=np.float64)
    return lower, lower + 1.0


def _overlap(lower, upper, bottom, top):
    return np.clip(np.minimum(upper, top) - np.maximum(lower, bottom), 0.0, None)


def _column_weights(lower, upper, kernel_lower, kernel_upper, kind, length_unit):
    """What each model layer's value gives each kernel layer (inside, kernel layers x model
    layers) and the part outside the kernel's layers (one weight per model layer)."""
    inside = _overlap(lower[np.newaxis, :], upper[np.newaxis, :],
                      kernel_lower[:, np.newaxis], kernel_upper[:, np.newaxis])
    outside = (_overlap(lower, upper, -np.inf, kernel_lower.min())
               + _overlap(lower, upper, kernel_upper.max(), np.inf))
    if kind == "number_density":
        return inside * _KM_IN[length_unit], outside * _KM_IN[length_unit]
    thickness = upper - lower
    return inside / thickness, outside / thickness


def _smooth_in_time(avk, measurement_times, profile_times, regridded, outside_column):
    """The smoothed and outside columns with the profile interpolated linearly in time to
    each measurement; NaN for a measurement outside the profile's times."""
    count = profile_times.shape[0]
    later = np.clip(np.searchsorted(profile_times, measurement_times, side="right"), 1,
                    max(count - 1, 1))
    earlier = later - 1
    if count == 1:
        later = earlier
        weight = np.zeros_like(measurement_times)
    else:
        weight = ((measurement_times - profile_times[earlier])
                  / (profile_times[later] - profile_times[earlier]))
    covered = (measurement_times >= profile_times[0]) & (measurement_times <= profile_times[-1])
    smoothed = np.empty(avk.shape[0])
    for start in range(0, avk.shape[0], _BLOCK):
        block = slice(start, start + _BLOCK)
        w = weight[block, np.newaxis]
        profiles = (1.0 - w) * regridded[earlier[block]] + w * regridded[later[block]]
        smoothed[block] = np.einsum("mk,mk->m", avk[block], profiles)
    outside = (1.0 - weight) * outside_column[earlier] + weight * outside_column[later]
    smoothed[~covered] = np.nan
    outside[~covered] = np.nan
    return smoothed, outside
