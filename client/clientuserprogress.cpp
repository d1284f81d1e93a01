// A console user with a text progress indicator (see clientuserprogress.h).

#include "client/clientuserprogress.h"

#include "client/clientprogresstext.h"

ClientProgress *ClientUserProgress::CreateProgress(int type)
{
    if (ClientProgressText::IsActive()) return nullptr;
    return new ClientProgressText(type, Console());
}
