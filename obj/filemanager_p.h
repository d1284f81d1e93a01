// Private to the file manager's sources (filemanager.cpp and the parts split
// from it): helpers they share.

#pragma once

#include "obj/file.h"
#include "obj/object.h"

namespace Obj::FileManagerPrivate
{

// The object as a file, or null when it is another kind.
inline File *asFile(const Ptr<Object> &object)
{
    return qobject_cast<File *>(object.get());
}

} // namespace Obj::FileManagerPrivate
