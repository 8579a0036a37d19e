#pragma once
// The test programs that run against one slapd share one main() (SlapdMain.cpp,
// linked by bc_add_gtest's SLAPD). Each names the directory it needs by defining
//   bctest::SlapdOptions bctest::TestSlapdOptions() { return {...}; }
#include "tests/support/Slapd.h"

namespace bctest {

// This program's directory; called once, after GoogleTest has taken its flags.
SlapdOptions TestSlapdOptions();

}  // namespace bctest
