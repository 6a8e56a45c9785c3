// A fixture for the include_rule_refuses_* tests, never compiled: a command file
// that includes one of our headers in angle brackets, and the request core's
// header, which only the operations of src/graph may include.
#include <output/print.h>

#include "graph/request.h"
