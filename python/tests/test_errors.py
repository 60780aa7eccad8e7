"""Errors: a missing or bad reference file as no2avk.InputError, with the line the program
prints for the same file; a site out of range with the program's range message."""

import os
import shutil

import numpy as np
import pytest

import no2avk

TIMES = (np.array([2013.0, 2013.0]), np.array([100.25, 100.75]))


def program_report(run_program, directory):
    """The one line the program writes to standard error for a directory, and its status."""
    done = run_program(directory, check=False)
    lines = done.stderr.decode("latin-1").splitlines()
    assert done.returncode == 2 and len(lines) == 1, done.stderr
    return lines[0]


def replace_line(path, number, text):
    lines = path.read_bytes().split(b"\n")
    lines[number - 1] = text
    path.write_bytes(b"\n".join(lines))


@pytest.fixture()
def workdir(make_workdir):
    return make_workdir("errors", "--measurements", "2")


@pytest.mark.parametrize("damage, file, line, message", [
    ("remove", "no2_avk_sr.dat", None, "file does not exist (No such file or directory)"),
    ("remove", "no2_avk_ss.dat", None, "file does not exist (No such file or directory)"),
    ("word", "no2_avk_ss.dat", 15, "cannot read 'oops' as"),
    ("truncate", "no2_avk_sr.dat", None, "unexpected end of file while reading"),
])
def test_a_bad_kernel_table_is_an_input_error_as_the_program_reports_it(
        workdir, run_program, damage, file, line, message):
    path = workdir / file
    if damage == "remove":
        path.unlink()
    elif damage == "word":
        replace_line(path, line, b"label 1 oops")
    else:
        path.write_bytes(path.read_bytes()[:5000])
    report = program_report(run_program, workdir)
    with pytest.raises(no2avk.InputError) as raised:
        no2avk.Tables(workdir)
    error = raised.value
    assert str(error) == report
    assert error.file == os.path.join(str(workdir), file)
    assert message in error.message
    if line is not None:
        assert error.line == line
    elif damage == "remove":
        assert error.line is None
    else:
        assert error.line > 1


def test_a_bad_albedo_map_is_an_input_error_as_the_program_reports_it(workdir, run_program):
    path = workdir / "albedo_03_380nm.dat"
    replace_line(path, 200, b"0.05 0.05 bad")
    report = program_report(run_program, workdir)
    with pytest.raises(no2avk.InputError) as raised:
        no2avk.kernels(no2avk.Tables(workdir), 45.8, 6.9, 440.0, TIMES)
    assert str(raised.value) == report
    assert raised.value.line == 200


def test_a_directory_without_tables_names_the_first_file(tmp_path):
    with pytest.raises(no2avk.InputError) as raised:
        no2avk.Tables(tmp_path)
    assert raised.value.file == os.path.join(str(tmp_path), "no2_avk_sr.dat")
    assert not (tmp_path / "no2_avk_sr.dat").exists()  # unlike a run, nothing is created


@pytest.mark.parametrize("latitude, longitude, wavelength", [
    (45.0, 6.0, 349.9), (90.5, 6.0, 440.0), (45.0, -180.01, 440.0), (95.0, 200.0, 600.0)])
def test_a_site_out_of_range_is_refused_with_the_program_message(
        workdir, run_program, latitude, longitude, wavelength):
    control = workdir / "input_file_no2_avk.dat"
    lines = control.read_bytes().split(b"\n")
    for number, value in ((4, wavelength), (6, latitude), (8, longitude)):
        lines[number - 1] = repr(value).encode()
    control.write_bytes(b"\n".join(lines))
    done = run_program(workdir, check=False)
    stdout = done.stdout.decode().strip()
    assert stdout.startswith("!!")
    with pytest.raises(ValueError) as raised:
        no2avk.kernels(workdir, latitude, longitude, wavelength, TIMES)
    assert str(raised.value) == stdout


def test_input_error_keeps_its_attributes_through_pickling():
    import pickle

    error = no2avk.InputError("d/no2_avk_sr.dat", 3, "cannot read 'x' as a real number",
                              "d/no2_avk_sr.dat:3: cannot read 'x' as a real number")
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.file, copy.line, copy.message, str(copy)) == \
        (error.file, error.line, error.message, str(error))


def test_tables_of_a_copied_directory_need_only_the_reference_files(workdir, tmp_path):
    reference = tmp_path / "reference"
    reference.mkdir()
    for name in os.listdir(workdir):
        if name.startswith(("no2_avk_s", "albedo_")):
            shutil.copy(workdir / name, reference / name)
    result = no2avk.kernels(reference, 45.8, 6.9, 440.0, TIMES)
    assert result.avk.shape == (2, 60)


def test_tables_loaded_for_less_give_the_same_kernels_and_refuse_the_rest(workdir):
    whole = no2avk.kernels(no2avk.Tables(workdir), 45.8, 6.9, 440.0, TIMES)
    for tables in (no2avk.Tables(workdir, wavelengths=[440.0]),
                   no2avk.Tables(workdir, latitude=45.8, longitude=6.9, wavelength=440.0)):
        part = no2avk.kernels(tables, 45.8, 6.9, 440.0, TIMES)
        np.testing.assert_array_equal(part.avk.values, whole.avk.values)
    with pytest.raises(ValueError, match="no albedo climatology at 494 nm"):
        no2avk.kernels(no2avk.Tables(workdir, wavelengths=[440.0]), 45.8, 6.9, 500.0, TIMES)
    with pytest.raises(ValueError, match="another site"):
        no2avk.kernels(no2avk.Tables(workdir, latitude=45.8, longitude=6.9, wavelength=440.0),
                       10.0, 6.9, 440.0, TIMES)
