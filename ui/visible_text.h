// Client text as the operator's windows show it: each control character (tab, CR, LF, ...)
// becomes its caret form (^I, ^M, ^J, ^? for DEL), so it can neither shift a list's columns nor
// break a line.
#pragma once

#include <string>

std::string VisibleText(const char* text);
