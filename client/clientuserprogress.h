// ClientUserProgress: a console ClientUser that shows progress.
//
// Its CreateProgress hands out a ClientProgressText drawing on the user's
// console, unless another text indicator is still drawing in the process:
// two of them on one line would garble each other.

#pragma once

#include "client/clientuser.h"

class ClientUserProgress : public ClientUser
{
public:
    ClientUserProgress() : ClientUser(0, -1) {}

    // A new ClientProgressText owned by the caller, or null while another
    // one is active.
    ClientProgress *CreateProgress(int type) override;
    using ClientUser::CreateProgress;
};
