// A fixture for the include_rule_refuses_* tests, never compiled: a file of the
// Graph stand-in that prints, which the dependency table forbids.
#include "json/value.h"
#include "output/print.h"
