// Login and password services: client-Prompt, client-Crypto,
// client-SetPassword and client-SSO (members of ClientServices,
// clientservice.h).
//
// The services keep two texts on the connection between calls: the saved
// password digest (the first prompt text of the settings) and the saved
// prompt answer (the second).  A failure reported to the user empties both.

#pragma once

#include "client/clientuser.h"

class StrBuf;
class StrDict;

// A single-sign-on handler an application may hand to its ClientUser
// (SetSsoHandler); client-SSO asks it before any configured command.
class ClientSsoHandler : public ClientSSO
{
public:
    // Codes of Authorise.
    static const int Pass = 0;
    static const int Fail = 1;
    static const int Unset = 2;
    static const int Exit = 3;
    static const int Declined = 4;

    // The variables the server sent, the longest answer taken, and the
    // answer; returns one of the codes above.
    virtual int Authorise(StrDict &vars, int maxLength, StrBuf &result) = 0;
};
