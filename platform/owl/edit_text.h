// The edit controls' text as Qt shows it: internal to the stand-in.
#pragma once

#include <QString>
#include <string>

// The control's bytes (UTF-8, lines separated by CR LF) as the widget's text, with LF breaks.
QString EditScreenText(const std::string& text);
