// Internals of the system error texts (errorsys.cpp), shared with tests:
// the conversion of a system text to UTF-8 for a UTF-8 client charset.

#pragma once

class StrBuf;

namespace ErrorSys
{

// Sets out to text, converted from the system's charset to UTF-8 when
// that charset is a table one; a character it lacks becomes "?".  An
// unknown charset, UTF-8 itself or a plain ASCII text leave text as it is.
void SystemTextToUTF8(StrBuf &out, const char *text, int systemCharSet);

} // namespace ErrorSys
