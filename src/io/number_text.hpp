#pragma once

#include <string>

namespace no2avk::io {

// The shortest decimal text that reads back as the same double ("0.1", "-999", "1e+30"):
// how reports show a value as the file has it, without digits the file does not hold.
std::string shortest_text(double value);
void append_shortest_text(std::string& text, double value);

}  // namespace no2avk::io
