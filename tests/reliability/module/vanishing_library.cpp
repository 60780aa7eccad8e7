// A library that the tests leave out of a program's directory, as a package manager leaves
// out an uninstalled runtime.
extern "C" int no2avk_test_vanishing_value() {
  return 1;
}
