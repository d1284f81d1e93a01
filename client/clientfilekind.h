// Which file types the console's diff and merge treat as text: plain text
// and the three Unicode kinds, by the low bits of FileSys::GetType().

#pragma once

class FileSys;

bool IsUnicodeKind(FileSys *f);
bool IsTextKind(FileSys *f);
