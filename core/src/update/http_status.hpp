#pragma once
#include <string>

namespace tarn::update {

// "503 Service Unavailable": the code and its standard reason phrase, or
// "<unknown status code>" in place of the phrase of a code that has none.
std::string status_line(long status);

}  // namespace tarn::update
