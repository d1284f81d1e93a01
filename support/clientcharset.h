// The process-wide client charset.
//
// The client sets it from its charset setting before any work starts; path
// objects and other text handling read it to know how the local names are
// encoded.  0 ("none") until set.  Reads and writes are atomic, so a late
// setter never tears a value, though callers still set it up front.

#pragma once

int ClientCharSet();
void SetClientCharSet(int charset);
