// FileIO's extended attributes, kept in the file system's "user."
// namespace under the names the callers give (see platform/xattr.h).
//
// An attribute with an empty value does not exist: setting one without a
// value, or with an empty one, removes it, and reading never reports one.
// A file system that keeps no user attributes reads as having none.

#include "support/error.h"
#include "support/fileio.h"
#include "support/platform/syserror.h"
#include "support/platform/xattr.h"
#include "support/strbufdict.h"

void FileIO::GetExtendedAttributes(StrDict *attrs, Error *e)
{
    Platform::ExtendedAttributes found;
    if (Platform::GetUserAttributes(path.Text(), &found) != 0)
    {
        if (Platform::IsAttributesUnsupported(Platform::LastError())) return;
        if (e) e->SetSysError("GetExtendedAttributes", path.Text());
        return;
    }
    for (const auto &[name, value] : found)
    {
        if (value.empty()) continue;
        attrs->StoreVar(StrRef(name.data(), static_cast<unsigned>(name.size())),
                        StrRef(value.data(), static_cast<unsigned>(value.size())));
    }
}

void FileIO::GetExtendedAttribute(const StrPtr &name, StrBuf *value, Error *e)
{
    value->Clear();
    StrBufDict attrs;
    Error readError;
    GetExtendedAttributes(&attrs, &readError);
    if (readError.Test())
    {
        if (e) *e = readError;
        return;
    }
    if (StrPtr *found = attrs.GetVar(name, e)) value->Set(*found);
}

void FileIO::SetExtendedAttribute(const StrPtr &name, const StrPtr *value, Error *e)
{
    int result;
    if (!value || !value->Length())
        result = Platform::RemoveUserAttribute(path.Text(), name.Text());
    else
        result =
            Platform::SetUserAttribute(path.Text(), name.Text(), value->Text(), value->Length());
    if (result != 0 && e) e->SetSysError("SetExtendedAttribute", path.Text());
}
