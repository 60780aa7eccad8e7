"""The one error of a reference file that cannot be used."""


class InputError(Exception):
    """A kernel table or albedo map that is missing or cannot be read.

    Attributes: ``file`` (the file as the program names it), ``line`` (1-based, None when
    no line applies, as for a missing file) and ``message`` (what went wrong). ``str()`` is
    the line the program prints for the same file, e.g.
    ``no2avk: tables/no2_avk_sr.dat:14: cannot read 'x' as a real number``.
    """

    def __init__(self, file, line, message, report):
        super().__init__(file, line, message, report)
        self.file = file
        self.line = line
        self.message = message
        self.report = report

    def __str__(self):
        return "no2avk: " + self.report
