#pragma once
// The current thread's call-stack symbols, one frame a line, for log lines of
// caught exceptions.

#include <string>

std::string qms_call_stack_symbols();
