// ClientMerge32: the three-way merge of a text file that has no common base
// with yours.
//
// The server sends the same chunks as for ClientMerge3 (clientmerge3.h),
// comparing theirs with yours directly; every difference between them then
// counts as a theirs chunk.  Only the automatic resolve differs: without a
// base nothing tells whose change a difference is, so any difference needs
// the user (or force, which takes theirs).

#pragma once

#include "client/clientmerge3.h"

class ClientMerge32 : public ClientMerge3
{
public:
    ClientMerge32(ClientUser *ui, FileSysType yoursType, FileSysType resultType,
                  FileSysType theirsType, FileSysType baseType)
        : ClientMerge3(ui, yoursType, resultType, theirsType, baseType)
    {
    }

    int AutoResolve(int mode) override;
};
