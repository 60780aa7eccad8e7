"""kernels() from several threads on one Tables, and the interpreter free while it computes."""

import threading
import time

import numpy as np
import pytest

import no2avk

COUNT = 200_000


@pytest.fixture(scope="module")
def tables(make_workdir):
    return no2avk.Tables(make_workdir("threads", "--measurements", "1"))


def many_times(seed):
    rng = np.random.default_rng(seed)
    return np.full(COUNT, 2013.0), rng.uniform(1.0, 366.0, COUNT)


def test_two_threads_on_one_tables_get_what_one_thread_gets(tables):
    inputs = [many_times(1), many_times(2)]
    alone = [no2avk.kernels(tables, 45.8, 6.9, 440.0, times) for times in inputs]
    together = [None, None]
    start = threading.Barrier(2)

    def compute(i):
        start.wait()
        together[i] = no2avk.kernels(tables, 45.8, 6.9, 440.0, inputs[i])

    threads = [threading.Thread(target=compute, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for one, other in zip(alone, together):
        for name in ("avk", "twilight", "local_solar_time", "surface_albedo",
                     "solar_zenith_angle"):
            np.testing.assert_array_equal(one[name].values, other[name].values, err_msg=name)


def test_the_computation_releases_the_interpreter(tables):
    """While one thread is inside the computation, another runs Python code: a counter in
    the main thread advances during the call (it could not if the call held the GIL)."""
    years, days = many_times(3)
    outputs = (np.empty((COUNT, 60)), np.empty(COUNT, dtype=np.int8), np.empty(COUNT),
               np.empty(COUNT), np.empty(COUNT))
    inside = threading.Event()
    done = threading.Event()
    spans = {}

    def compute():
        inside.set()
        spans["start"] = time.perf_counter()
        no2avk._native.compute_kernels(tables._native, 45.8, 6.9, 440.0, None, False,
                                       years, days, *outputs)
        spans["end"] = time.perf_counter()
        done.set()

    worker = threading.Thread(target=compute)
    worker.start()
    inside.wait()
    ticks = []
    while not done.is_set():
        ticks.append(time.perf_counter())
    worker.join()
    during = [t for t in ticks if spans["start"] < t < spans["end"]]
    # Counted in the main thread while the worker computed, spread over the whole call.
    assert spans["end"] - spans["start"] > 0.01
    assert len(during) > 1000
    assert during[-1] - during[0] > 0.5 * (spans["end"] - spans["start"])


def test_a_call_on_many_threads_gives_what_small_calls_give(tables):
    """A call of COUNT measurements runs on shares of them on several threads; calls of
    fewer than one share's measurements run on one. Both give the same values."""
    years, days = many_times(4)
    whole = no2avk.kernels(tables, -33.9, 151.2, 380.0, (years, days))
    step = 20_000
    for start in range(0, COUNT, step):
        part = no2avk.kernels(tables, -33.9, 151.2, 380.0,
                              (years[start:start + step], days[start:start + step]))
        for name in ("avk", "twilight", "local_solar_time", "surface_albedo",
                     "solar_zenith_angle"):
            np.testing.assert_array_equal(part[name].values,
                                          whole[name].values[start:start + step], err_msg=name)
