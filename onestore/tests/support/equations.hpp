#pragma once

// The stored equations of the real files: every run of equation text of every rich text of
// every revision of every section file, for the checks that read them all.

#include <cstddef>
#include <string>
#include <vector>

#include "onestore/page/text/text.hpp"

namespace onestore::testing {

// One equation zone: consecutive runs that carry equation object data.
struct EquationZone {
    std::string where;  // "<file> <rich text id>"
    std::vector<page::text::Run> runs;
};

struct EquationZones {
    std::vector<EquationZone> zones;
    std::size_t texts = 0;              // rich texts read
    std::vector<std::string> failures;  // files or texts that would not read, with the error
};

// Over `base::testing::every_store_file`: the fixtures and QUILLMERE_NOTEBOOKS.
EquationZones equation_zones();

}  // namespace onestore::testing
