// A fixture for the include_rule_refuses_* tests, never compiled: stands for the
// real header, so that an include of it in angle brackets finds one of our own.
