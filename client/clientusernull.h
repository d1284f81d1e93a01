// The silent user: keeps the last error it is handed and drops all output.
// The client's start-up exchange runs with one of these.
#pragma once

#include "client/clientuser.h"

class ClientUserNULL : public ClientUser
{
public:
    // e receives every error handed to HandleError; null drops them too.
    explicit ClientUserNULL(Error *e);
    ~ClientUserNULL() override;

    void HandleError(Error *err) override;
    void OutputError(const char *text) override;
    void OutputInfo(char level, const char *text) override;
    void OutputText(const char *data, int length) override;

private:
    Error *error;
};
