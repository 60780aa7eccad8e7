// A stand-in for the NetCDF writer module whose library is missing where it is loaded: it
// needs no2avk_test_vanishing, which the tests do not put where the loader looks.
extern "C" int no2avk_test_vanishing_value();

extern "C" int no2avk_test_unloadable_module() {
  return no2avk_test_vanishing_value();
}
